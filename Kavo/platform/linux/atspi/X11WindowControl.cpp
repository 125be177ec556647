#include "Kavo/platform/linux/atspi/X11WindowControl.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kavo::atspi {

namespace {

constexpr std::uint32_t sourcePager = 2; // EWMH source indication: a tool acting for the user
constexpr std::uint32_t stackAbove = 0;
constexpr std::uint32_t staticGravity = 10;

} // namespace

X11WindowControl::X11WindowControl() = default;

X11WindowControl::~X11WindowControl()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_connection_t* X11WindowControl::connection()
{
    if (m_connection && xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    if (m_connection)
        return m_connection;
    int screenNumber = 0;
    xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(opened)) {
        xcb_disconnect(opened);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(opened);
        return nullptr;
    }
    m_root = screens.data->root;
    m_connection = opened;
    return m_connection;
}

std::uint32_t X11WindowControl::atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

bool X11WindowControl::sendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    std::free(error);
    return !error;
}

std::optional<std::uint32_t> X11WindowControl::activeWindow()
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::optional<std::uint32_t> window;
    if (reply && xcb_get_property_value_length(reply) >= 4) {
        const std::uint32_t value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        if (value != XCB_WINDOW_NONE)
            window = value;
    }
    std::free(reply);
    return window;
}

bool X11WindowControl::activate(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return false;
    return sendToRoot(window, atom("_NET_ACTIVE_WINDOW"), {sourcePager, XCB_CURRENT_TIME, 0, 0, 0});
}

bool X11WindowControl::raise(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return false;
    return sendToRoot(window, atom("_NET_RESTACK_WINDOW"), {sourcePager, XCB_WINDOW_NONE, stackAbove, 0, 0});
}

bool X11WindowControl::moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return false;
    // Static gravity: the coordinates are the client area's own, not the frame's.
    std::uint32_t flags = staticGravity | (sourcePager << 12);
    if (move)
        flags |= (1u << 8) | (1u << 9);
    if (resize)
        flags |= (1u << 10) | (1u << 11);
    return sendToRoot(window, atom("_NET_MOVERESIZE_WINDOW"),
                      {flags, std::uint32_t(clientArea.x()), std::uint32_t(clientArea.y()),
                       std::uint32_t(std::max(1, clientArea.width())), std::uint32_t(std::max(1, clientArea.height()))});
}

std::optional<bool> X11WindowControl::isFullScreen(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return std::nullopt;
    const std::uint32_t fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply)
        return std::nullopt;
    const int count = xcb_get_property_value_length(reply) / 4;
    const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || atoms[i] == fullScreen;
    std::free(reply);
    return found;
}

} // namespace kavo::atspi
