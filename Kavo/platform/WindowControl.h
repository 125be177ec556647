#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace kavo {

// How the window manager holds one window: what decides whether it may be moved and sized.
struct WindowFrameState {
    bool fullScreen = false;
    bool maximized = false; // in both directions, or in either: the manager keeps its size
    bool resizable = true;  // false when the window fixes its size or the manager allows no resize
    QMargins extents {};    // the manager's decorations around the client area

    bool operator==(const WindowFrameState&) const = default;
};

// One display in global points, top-left origin: the whole monitor and the part that windows
// may use (without panels and docks).
struct DisplayArea {
    QRectF frame;
    QRectF visible;

    bool operator==(const DisplayArea&) const = default;
};

// What the window manager does to other applications' windows when asked the way a pager asks:
// activate, raise, move and size, and what it says about them. Windows are window-list numbers;
// rectangles are client areas in root coordinates. Short blocking calls, safe from any thread
// but the GUI thread's hot paths.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    // The window that has the keyboard focus; absent when none (or no server).
    virtual std::optional<std::uint32_t> activeWindow() = 0;
    virtual bool activate(std::uint32_t window) = 0;
    virtual bool raise(std::uint32_t window) = 0;
    // Asks for a new client area; `move` and `resize` say which half of it counts. Whether the
    // manager and the application follow shows only in the window list afterwards.
    virtual bool moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize) = 0;
    virtual std::optional<bool> isFullScreen(std::uint32_t window) = 0;
    // Absent when the window is gone.
    virtual std::optional<WindowFrameState> frameState(std::uint32_t window) = 0;
    // The displays, the primary first; empty when they cannot be read.
    virtual QList<DisplayArea> displays() = 0;
    // The application id of the window's owner (desktop-file id, else window class, else the
    // executable's name), sanitised; empty when the window is gone or says nothing.
    virtual QString applicationID(std::uint32_t window) = 0;
};

} // namespace kavo
