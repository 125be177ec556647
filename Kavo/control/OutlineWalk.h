#pragma once

#include "Kavo/control/OutlineSnapshot.h"
#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXValue.h"

#include <QJsonArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kavo {

class Accessibility;
class AccessibilityOutline;
struct AXReadHint;
class IdentityDetector;

// The working state of one outline read and the passes that fill it: the window's tree depth
// first, the application's open pop-up menus, then the menu bar. Each pass hands out the next
// references and feeds the same rows, visible text, scroll regions and identity rectangles.
//
// The steps go depth first, but the reads run ahead of them: siblings are read together, and so
// is each of the few levels below a group of siblings, so that a backend whose calls can be in flight
// at once pays for many elements the round trips of one.
//
// A walk lives for one read on the reading thread; every request goes through the reader's
// fail-soft element access, so an unreadable value is absent and an element whose children
// cannot be read is a leaf.
class OutlineWalk {
public:
    // The attributes read of every element with one request. Of what naming may consult, the
    // placeholder and the help text are asked for only when a target's name comes to them.
    static const QStringList& walkAttributes();
    // What the walk tells the service when it reads them.
    static AXReadHint walkHint();

    // `window` is the window frame W of the read; `document` the name taken from its title.
    OutlineWalk(const AccessibilityOutline& reader, Accessibility& accessibility, const IdentityDetector& identity,
                const QRectF& window, std::optional<QString> document);

    // One step: the element and, unless a limit or its role stops there, its subtree. `scope`
    // labels the surrounding context, `clip` is the visible part of the enclosing scroll view.
    void walk(const AXElement& element, int depth, const std::optional<QString>& scope, const QRectF& clip);
    // The window's step, with its walk attributes read already (by the search for the window).
    void walkWindow(const AXElement& window, AXValues values);
    // Walks each open menu (frames front to back) that the window's own tree did not reach.
    void walkOpenMenus(const QList<QRectF>& menus, qint32 pid);
    // The items of the menu bar: the one met inside the window, else the application's.
    void addMenuBarItems(const AXElement& app);

    OutlineSnapshot snapshot(qint64 milliseconds) const;

private:
    // One element as its walk step sees it, with its row summary once it is made.
    struct Step {
        AXElement element{};
        AXValues values{};
        QString role{};
        QString subrole{};
        std::optional<QRectF> frame{};
        bool secure = false;
        std::optional<std::optional<QString>> summary{}; // computed on first use
    };

    static Step stepOf(const AXElement& element, AXValues values);
    // The window's title-bar buttons and everything below them are left out.
    static bool prunes(const Step& step);
    static bool targetable(const Step& step);
    static bool needsActions(const Step& step);
    // A text field whose row tells what is selected in it.
    static bool showsSelection(const Step& step);
    QStringList actionsOf(const AXElement& element);

    // An element's step as read ahead of its visit, with its action names where its role word
    // depends on them and a text field's selected text.
    struct Read {
        Step step{};
        std::optional<QStringList> actions{};
        std::optional<std::optional<QString>> selectedText{};
        std::vector<Read> ahead{}; // its first children, read before its visit
    };
    std::vector<Read> readTogether(const QList<AXElement>& elements);
    // The first children of each of the elements and the levels below them, a level with one
    // request, before any of them is walked; kept in each element's `ahead`.
    void readAhead(std::vector<Read>& reads, int depth);
    // `ahead`: the first of the children, read already.
    void walkChildren(const QList<AXElement>& children, int depth, const std::optional<QString>& scope,
                      const QRectF& clip, std::vector<Read> ahead);
    // The walk step of an element whose values are read, with what was read along with them.
    void visit(Read read, int depth, const std::optional<QString>& scope, const QRectF& clip);
    void note(const QString& text);
    // `selectedText` when it was read already.
    void addTarget(Step& step, const QString& word, const std::optional<QString>& scope, const QRectF& clip,
                   std::optional<std::optional<QString>> selectedText = std::nullopt);
    QString name(Step& step);
    std::optional<QString> rowSummary(Step& step);
    void collect(const AXElement& element, const AXValues* values, int depth, QStringList& parts, int& visited) const;
    QStringList popupOptions(const AXValues& values) const;
    void scrollArea(const AXElement& element, const QRectF& frame);
    // A web document's region, from the extents of its children beyond its frame.
    void webScrollRegion(const Step& step);
    QString nextReference();

    const AccessibilityOutline& m_reader;
    Accessibility& m_accessibility;
    const IdentityDetector& m_identity;
    const QRectF m_window;
    const std::optional<QString> m_document;

    QStringList m_rows;
    QStringList m_textLines;
    qsizetype m_textLength = 0;
    int m_visited = 0;
    int m_references = 0;
    std::map<QString, OutlineTarget> m_targets;
    QJsonArray m_scrollRegions;
    QList<QRectF> m_squashed;
    QList<QRectF> m_containers;
    QList<QRectF> m_identityRects;
    bool m_web = false;
    std::optional<AXElement> m_menuBar; // met inside the window
};

} // namespace kavo
