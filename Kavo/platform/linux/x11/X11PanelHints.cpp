#include "Kavo/platform/linux/x11/X11PanelHints.h"

#include <QGuiApplication>
#include <QList>
#include <QRect>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kavo {

namespace {

constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
constexpr std::uint32_t stateAdd = 1;
// The request comes from an application, not a pager.
constexpr std::uint32_t sourceApplication = 1;

int screenNumber()
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    return screen;
}

} // namespace

X11PanelHints::X11PanelHints()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    const int wanted = screenNumber();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == wanted || m_root == 0)
            m_root = screens.data->root;
        if (i == wanted)
            break;
    }
    m_state = intern("_NET_WM_STATE");
    m_sticky = intern("_NET_WM_STATE_STICKY");
    m_skipTaskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
    m_skipPager = intern("_NET_WM_STATE_SKIP_PAGER");
    m_desktop = intern("_NET_WM_DESKTOP");
    m_compositorSelection = intern(("_NET_WM_CM_S" + std::to_string(wanted)).c_str());
    m_blurRegion = intern("_KDE_NET_WM_BLUR_BEHIND_REGION");
}

xcb_atom_t X11PanelHints::intern(const char* name) const
{
    const auto cookie = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void X11PanelHints::sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                               std::uint32_t d2, std::uint32_t d3)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void X11PanelHints::beforeMap(std::uint32_t windowID)
{
    if (!m_connection || windowID == 0)
        return;
    QList<xcb_atom_t> states;
    const auto stateCookie = xcb_get_property(m_connection, 0, windowID, m_state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, stateCookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                states << values[i];
        }
        std::free(reply);
    }
    for (const xcb_atom_t wanted : {m_sticky, m_skipTaskbar, m_skipPager})
        if (!states.contains(wanted))
            states << wanted;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, windowID, m_state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.constData());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, windowID, m_desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(m_connection);
}

void X11PanelHints::afterMap(std::uint32_t windowID)
{
    if (!m_connection || windowID == 0)
        return;
    sendToRoot(windowID, m_state, stateAdd, m_sticky, m_skipTaskbar, sourceApplication);
    sendToRoot(windowID, m_state, stateAdd, m_skipPager, 0, sourceApplication);
    sendToRoot(windowID, m_desktop, allDesktops, sourceApplication, 0, 0);
    xcb_flush(m_connection);
}

bool X11PanelHints::compositing() const
{
    if (!m_connection || m_compositorSelection == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_selection_owner(m_connection, m_compositorSelection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(m_connection, cookie, nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void X11PanelHints::setBlurBehind(std::uint32_t windowID, const QRegion& region)
{
    if (!m_connection || windowID == 0)
        return;
    if (region.isEmpty()) {
        xcb_delete_property(m_connection, windowID, m_blurRegion);
    } else {
        QList<std::uint32_t> values;
        for (const QRect& rect : region)
            values << std::uint32_t(rect.x()) << std::uint32_t(rect.y()) << std::uint32_t(rect.width())
                   << std::uint32_t(rect.height());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, windowID, m_blurRegion, XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(values.size()), values.constData());
    }
    xcb_flush(m_connection);
}

} // namespace kavo
