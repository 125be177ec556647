#pragma once

#include "Kavo/platform/AXValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavo {

// The exact text an outline read gives the agent: target rows, labels, the menu-bar rows, the
// scroll-area line and the JSON pieces they are made of. Everything here is pure.
//
// Numbers in rows are whole points relative to the window frame's top-left corner. Character
// counts are counts of characters as the user perceives them (grapheme clusters), and JSON
// escaping comes after a cut, so a cut never splits an escape or a combined character.
class OutlineText {
public:
    // Everything one target row is made of.
    struct Row {
        QString reference{}; // "ref_<n>"
        QString role{};      // the role word
        QString name{};
        AXValues values{}; // the element's values as the walk read them
        QString axRole{};  // the accessibility role ("AXPopUpButton", ...)
        bool secure = false;
        // The element's "AXSelectedText" when it was read (text boxes and search boxes only).
        std::optional<QString> selectedText{};
        QStringList options{}; // the pop-up button's menu items
        std::optional<QString> scope{};
        QString location{}; // the location phrase
    };

    // A cut of n characters holds at most n times this many UTF-16 units, however many
    // combining marks another program puts on one character.
    static constexpr qsizetype unitsPerCharacter = 16;
    // Menu-bar titles are shown whole up to this many characters; beyond it they are cut.
    static constexpr qsizetype menuBarTitleCharacters = 1000;

    // The first `characters` grapheme clusters of `text`, and at most `characters` times
    // unitsPerCharacter UTF-16 units. A cut and a count agree: length(prefix(t, n)) is n
    // whenever t has n characters within the unit bound.
    static QString prefix(const QString& text, qsizetype characters);
    // The number of grapheme clusters in `text`.
    static qsizetype length(const QString& text);
    // Whether a cut of `characters` would keep `text` whole.
    static bool fits(const QString& text, qsizetype characters);

    // `s` as a JSON string literal with its quotation marks: quotation mark, backslash, control
    // characters (C0, DEL, C1) and the line and paragraph separators escaped; slashes and other
    // non-ASCII characters as they are.
    static QString json(const QString& s);
    // The JSON text of a list of strings.
    static QString jsonArray(const QStringList& list);
    // The JSON text of an object: keys sorted at every level, whole numbers without a
    // fractional part.
    static QString jsonObject(const QJsonObject& object);
    // A string as is, a number (a Boolean as 0 or 1) as its decimal text, anything else absent.
    static std::optional<QString> string(const AXValue& value);

    // "visible at (x,y) window points" at the centre of the frame's visible part, else
    // "offscreen-<directions> (scroll to reveal)" with "clipped" when it lies beyond no edge.
    static QString location(const QRectF& frame, const QRectF& window, const QRectF& clip);

    // "  [ref_3] row \"Invoice 42 · Paid\" selected — visible at (450,55) window points"
    static QString row(const Row& row);
    // The role word and, for a named target, a blank and the quoted first 80 characters.
    static QString label(const QString& role, const QString& name);
    // A menu-bar item's row; its title is cut only beyond menuBarTitleCharacters.
    static QString menuBarRow(const QString& reference, const QString& title, const QRectF& frame,
                              const QRectF& window);

    // A scroll region: {"kind", "remainingPixels" {"up","down","left","right"}, "wheelAt" {"x","y"}}.
    static QJsonObject scrollRegion(const QRectF& frame, const QRectF& window, double up, double down, double left,
                                    double right);
    // Regions estimated from rows that a list reports squeezed to its top or bottom edge:
    // each such row stands for 30 points of content beyond that edge.
    static QJsonArray clippedRegions(const QList<QRectF>& squashed, const QList<QRectF>& containers,
                                     const QRectF& window);
    // The outline's first line.
    static QString scrollAreaLine(const QJsonArray& regions);
};

} // namespace kavo
