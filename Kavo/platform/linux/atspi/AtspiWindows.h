#pragma once

#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/WindowServer.h"
#include "Kavo/platform/linux/atspi/AtspiReader.h"

#include <QPointF>

#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

namespace kavo {
class X11WindowControl;
}

namespace kavo::atspi {


// The window requests of the accessibility service, on the accessibility thread: an
// application's windows, its focus and menu bar, the element at a screen point, and what the
// bus cannot do for a window (raise, activate, move, resize), done through the window manager
// for the window-list window that matches the accessible one.
class AtspiWindows {
public:
    using Target = AtspiReader::Target;

    AtspiWindows(AtspiReader& reader, WindowServer& windows, X11WindowControl& x11)
        : m_reader(reader), m_windows(windows), m_x11(x11)
    {
    }

    // Whether the element is one of its application's windows.
    bool isWindow(const Target& target);
    // The window-list window of an accessible window: same owner, same client area.
    std::optional<WindowInfo> windowInfo(const Target& window);
    // The same for a window read with its extents and name: the same owner, and the same client
    // area, or the frame around it of a window the window manager decorates, or the same size
    // where the toolkit counts from the window's own corner.
    std::optional<WindowInfo> listed(qint32 pid, const QRect& extents, const std::optional<QString>& name);
    // The same among the windows of a list read already.
    static std::optional<WindowInfo> listed(const QList<WindowInfo>& windows, qint32 pid, const QRect& extents,
                                            const std::optional<QString>& name);
    // The window list, read on another thread while the caller waits on the bus.
    std::future<QList<WindowInfo>> listAhead();
    // What to add to the extents of the window's elements to place them on the screen: nothing
    // where the toolkit reports screen positions, the client area's corner where it reports
    // them from the window's own corner.
    static QPoint offset(const QRect& extents, const WindowInfo& listed);

    // Attributes of an application.
    AXResult<AXValue> focusedWindow(const Target& app);
    AXResult<AXValue> focusedElement(const Target& app);
    // `treeJustRead`: the windows' trees were read a moment ago; their children as then read will do.
    AXResult<AXValue> menuBar(const Target& app, bool treeJustRead);
    AXResult<AXValue> frontmost(const Target& app);
    // "AXFullScreen" of a window.
    AXResult<AXValue> fullScreen(const Target& window);

    AXResult<AXElement> elementAt(QPointF point);

    AXError raise(const Target& window);
    // "AXMain" of a window, "AXFrontmost" of an application set to true.
    AXError makeMain(const Target& window);
    AXError bringToFront(const Target& app);
    // "AXPosition" (`position`) or "AXSize" of a window.
    AXError setFrame(const Target& window, const AXValue& value, bool position);

private:
    std::vector<std::pair<Target, ElementFacts>> windowsOf(const Target& app, const Needs& needs);
    // Breadth-first through the showing part of a tree, one round of calls per level.
    std::optional<Target> search(std::vector<Target> level, const Needs& needs,
                                 const std::function<bool(const ElementFacts&)>& wanted, int maxDepth);
    AXElement elementOf(const Target& t) const;
    // The application's accessible window that is the window manager's active window, for a
    // toolkit that marks none of its windows active (Chromium).
    std::optional<Target> activeOnScreen(const Target& app, const std::vector<std::pair<Target, ElementFacts>>& windows);
    // The items of the first menu bar among the windows' elements, or none.
    std::vector<Target> menuBarChildren(const std::vector<Target>& windows);
    // GTK 3 gives a menu opened from the menu bar the extents of its menu-bar item, not of its
    // pop-up: the item of such a menu at the point, found by the items' own extents.
    std::optional<Target> menuBarMenuItemAt(const std::vector<Target>& windows, QPoint at);
    // GTK 4 puts a menu opened from the menu bar beneath its expanded item, and counts the places
    // of what the menu holds from the pop-up's own corner: that menu, placed by the pop-up.
    std::optional<Target> openMenuOfBarItem(const std::vector<Target>& windows, const QRectF& popUp);

    AtspiReader& m_reader;
    WindowServer& m_windows;
    X11WindowControl& m_x11;
};

} // namespace kavo::atspi
