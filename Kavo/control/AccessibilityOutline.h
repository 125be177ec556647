#pragma once

#include "Kavo/control/IdentityDetector.h"
#include "Kavo/control/OutlineSnapshot.h"
#include "Kavo/platform/AXElement.h"
#include "Kavo/platform/AXValue.h"
#include "Kavo/platform/Accessibility.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kavo {

class Accessibility;
class WindowServer;

// Reads one window of another application through the accessibility service. One reader per
// desktop control, made for the process that owns the shared window and the window's number.
//
// Element access fails soft: a failed request, a time-out, a missing attribute or a value of
// an unexpected kind is an absent value, never an error; callers decide what absence means.
//
// The reader has no lock. Its calls block the calling thread (a worker, never the GUI thread);
// its one mutable field, document, belongs to the read that writes it. The services it is
// given outlive it.
class AccessibilityOutline {
public:
    // Makes the application element and bounds each of its requests to one second, so that a
    // hung application delays a read by about a second per request at most. `identity` finds
    // where the user's full name shows.
    AccessibilityOutline(Accessibility& accessibility, WindowServer& windows, qint32 pid,
                         std::optional<std::uint32_t> windowID,
                         const IdentityDetector& identity = IdentityDetector::user());
    AccessibilityOutline(const AccessibilityOutline&) = delete;
    AccessibilityOutline& operator=(const AccessibilityOutline&) = delete;

    qint32 pid() const { return m_pid; }
    // The shared window's number; absent: window() takes the window the application has in focus.
    std::optional<std::uint32_t> windowID() const { return m_windowID; }
    const AXElement& app() const { return m_app; }
    // Most elements one read visits.
    int nodeLimit() const { return m_nodeLimit; }
    // The document name taken from the window title at the last read.
    const std::optional<QString>& document() const { return m_document; }
    // The visible-text channel stops taking lines once it holds this many characters.
    int textLimit() const { return m_textLimit; }

    // Whether this process may use the accessibility service; never prompts.
    static bool trusted(Accessibility& accessibility);

    // Asks the application to expose its whole tree ("AXManualAccessibility", then
    // "AXEnhancedUserInterface"); an application that knows neither refuses, which is ignored.
    void enableFullTree();

    // One attribute; absent (a default AXValue) when the request fails or yields nothing.
    AXValue attribute(const AXElement& element, const QString& name, AXReadHint hint = {}) const;
    // Several attributes with one request. A name that could not be read has no entry; the
    // map is empty when the request as a whole fails.
    AXValues attributes(const AXElement& element, const QStringList& names, AXReadHint hint = {}) const;
    // The same attributes of several elements with one request: one map per element, in order.
    QList<AXValues> attributes(const QList<AXElement>& elements, const QStringList& names, AXReadHint hint = {}) const;
    // The element's frame from "AXPosition" and "AXSize", read together.
    std::optional<QRectF> frame(const AXElement& of) const;

    // The window-server bounds (client area) of one window; absent when the window is gone.
    static std::optional<QRectF> bounds(WindowServer& windows, std::uint32_t of);
    // The window-server name of one window; absent when the window is gone or has no name.
    static std::optional<QString> title(WindowServer& windows, std::uint32_t of);

    // The accessibility element of the shared window. For a reader made with a window number
    // it is that window or nothing; for one made without, the focused window, else the first.
    std::optional<AXElement> window() const;

    // The document name of a window title "<name> — <project>": the first piece, trimmed of
    // blanks and of an editor's unsaved-changes mark; absent without the separator.
    static std::optional<QString> document(const QString& inTitle);

    // Reads the shared window as an outline: its tree depth first, then the application's open
    // pop-up menus near it and, when asked, the menu bar's items. Absent when the window's
    // element or its frame cannot be read; any other failure only makes the outline shorter.
    // Never retries and never waits.
    std::optional<OutlineSnapshot> read(bool includeMenuBar = true);

    // Frames of the application's open pop-up menus near the window, front to back: its
    // windows at the pop-up level, larger than 20 x 20 points, within 400 points of `near`.
    static QList<QRectF> openMenus(WindowServer& windows, qint32 pid, const QRectF& near);

private:
    // The shared window and what finding it read of it: `names`, a frame and a title among
    // them, when it did.
    struct Located {
        AXElement element;
        AXValues values;
    };
    std::optional<Located> locate(const QStringList& names, AXReadHint hint = {}) const;

    Accessibility& m_accessibility;
    WindowServer& m_windows;
    const qint32 m_pid;
    const std::optional<std::uint32_t> m_windowID;
    const AXElement m_app;
    const int m_nodeLimit = 4000;
    std::optional<QString> m_document;
    const int m_textLimit = 6000;
    const IdentityDetector m_identity;
};

} // namespace kavo
