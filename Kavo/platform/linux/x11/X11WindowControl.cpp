#include "Kavo/platform/linux/x11/X11WindowControl.h"

#include "Kavo/platform/ApplicationID.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Displays.h"
#include "Kavo/platform/linux/x11/X11Property.h"
#include "Kavo/platform/linux/x11/X11WindowProbe.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace kavo {

namespace {

constexpr std::uint32_t sourcePager = 2; // EWMH source indication: a tool acting for the user
constexpr std::uint32_t stackAbove = 0;
constexpr std::uint32_t staticGravity = 10;
// WM_NORMAL_HINTS flags and word positions (ICCCM WM_SIZE_HINTS).
constexpr std::uint32_t minSizeFlag = 1u << 4;
constexpr std::uint32_t maxSizeFlag = 1u << 5;

} // namespace

X11WindowControl::X11WindowControl() = default;
X11WindowControl::~X11WindowControl() = default;

X11Connection* X11WindowControl::connection()
{
    if (m_connection && m_connection->hasError()) {
        m_connection.reset();
        m_atoms.clear();
    }
    if (!m_connection) {
        try {
            m_connection = std::make_unique<X11Connection>();
        } catch (const Error&) {
            return nullptr;
        }
    }
    return m_connection.get();
}

std::uint32_t X11WindowControl::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return *found;
    xcb_connection_t* c = m_connection->get();
    auto reply = adoptReply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(key.size()), name), nullptr));
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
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
    xcb_connection_t* c = m_connection->get();
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, m_connection->root(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return !error;
}

QList<std::uint32_t> X11WindowControl::words(std::uint32_t window, const char* property, std::uint32_t maxWords)
{
    return X11Property::words(*m_connection, X11Property::request(*m_connection, window, atom(property), maxWords));
}

std::optional<std::uint32_t> X11WindowControl::activeWindow()
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return std::nullopt;
    const QList<std::uint32_t> active = words(m_connection->root(), "_NET_ACTIVE_WINDOW", 1);
    if (active.isEmpty() || active.front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return active.front();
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
    // Static gravity: the coordinates are the window's own, not the manager's frame. A window
    // that draws its own shadow (_GTK_FRAME_EXTENTS) is larger than its client area by it.
    QRect area = clientArea;
    const QList<std::uint32_t> shadow = words(window, "_GTK_FRAME_EXTENTS", 4);
    if (shadow.size() == 4)
        area = clientArea.marginsAdded(QMargins(int(shadow[0]), int(shadow[2]), int(shadow[1]), int(shadow[3])));
    std::uint32_t flags = staticGravity | (sourcePager << 12);
    if (move)
        flags |= (1u << 8) | (1u << 9);
    if (resize)
        flags |= (1u << 10) | (1u << 11);
    return sendToRoot(window, atom("_NET_MOVERESIZE_WINDOW"),
                      {flags, std::uint32_t(area.x()), std::uint32_t(area.y()), std::uint32_t(std::max(1, area.width())),
                       std::uint32_t(std::max(1, area.height()))});
}

std::optional<bool> X11WindowControl::isFullScreen(std::uint32_t window)
{
    const auto state = frameState(window);
    if (!state)
        return std::nullopt;
    return state->fullScreen;
}

std::optional<WindowFrameState> X11WindowControl::frameState(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return std::nullopt;
    xcb_connection_t* c = m_connection->get();
    // A window that is gone answers the geometry request with an error.
    auto geometry = adoptReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return std::nullopt;
    WindowFrameState state;
    const QList<std::uint32_t> wmState = words(window, "_NET_WM_STATE", 64);
    const std::uint32_t vertical = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const std::uint32_t horizontal = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    state.fullScreen = wmState.contains(atom("_NET_WM_STATE_FULLSCREEN"));
    state.maximized = wmState.contains(vertical) || wmState.contains(horizontal);
    const QList<std::uint32_t> hints = words(window, "WM_NORMAL_HINTS", 18);
    if (hints.size() >= 9 && (hints[0] & minSizeFlag) && (hints[0] & maxSizeFlag))
        state.resizable = !(hints[5] == hints[7] && hints[6] == hints[8]);
    // A manager that lists what it allows may forbid the resize outright.
    const QList<std::uint32_t> allowed = words(window, "_NET_WM_ALLOWED_ACTIONS", 64);
    if (!allowed.isEmpty() && !allowed.contains(atom("_NET_WM_ACTION_RESIZE")))
        state.resizable = false;
    const QList<std::uint32_t> extents = words(window, "_NET_FRAME_EXTENTS", 4);
    if (extents.size() == 4)
        state.extents = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    return state;
}

QList<DisplayArea> X11WindowControl::displays()
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return {};
    const auto monitors = X11Displays::read(*m_connection);
    if (!monitors)
        return {};
    // The work area of the current desktop spans every monitor; each monitor's visible part is
    // its share of it.
    const QList<std::uint32_t> desktop = words(m_connection->root(), "_NET_CURRENT_DESKTOP", 1);
    const QList<std::uint32_t> areas = words(m_connection->root(), "_NET_WORKAREA", 4 * 64);
    const qsizetype index = 4 * qsizetype(desktop.isEmpty() ? 0 : desktop.front());
    std::optional<QRectF> work;
    if (areas.size() >= index + 4)
        work = QRectF(areas[index], areas[index + 1], areas[index + 2], areas[index + 3]);
    QList<DisplayArea> result;
    for (const ShareableDisplay& display : *monitors) {
        QRectF visible = work ? display.frame.intersected(*work) : display.frame;
        if (visible.isEmpty())
            visible = display.frame;
        result.append({display.frame, visible});
    }
    return result;
}

QString X11WindowControl::applicationID(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    if (!connection())
        return {};
    X11WindowProbe probe(*m_connection, window, X11WindowProbe::owner | X11WindowProbe::identity);
    const auto result = probe.result();
    if (!result)
        return {};
    return ApplicationID::sanitised(m_resolver.resolve(result->facts.pid, result->wmClass, result->desktopFileHint).applicationID);
}

} // namespace kavo
