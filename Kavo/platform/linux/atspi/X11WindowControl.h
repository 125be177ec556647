#pragma once

#include <QRect>

#include <cstdint>
#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace kavo::atspi {

// What AT-SPI cannot do to a window and the window manager can, asked for the way a pager
// asks (EWMH client messages with source indication 2): raise, activate, move and size,
// and the two facts the accessibility vocabulary has about windows (the active window,
// full screen). A connection of its own, opened on first use; thread-safe.
class X11WindowControl {
public:
    X11WindowControl();
    ~X11WindowControl();
    X11WindowControl(const X11WindowControl&) = delete;
    X11WindowControl& operator=(const X11WindowControl&) = delete;

    // The window manager's active window; nullopt when none or no server.
    std::optional<std::uint32_t> activeWindow();
    bool activate(std::uint32_t window);
    bool raise(std::uint32_t window);
    // Moves and sizes the client area (root coordinates).
    bool moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize);
    std::optional<bool> isFullScreen(std::uint32_t window);

private:
    xcb_connection_t* connection();
    std::uint32_t atom(const char* name);
    bool sendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5]);

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace kavo::atspi
