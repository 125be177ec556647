#include "Kavo/platform/linux/x11/X11WindowProbe.h"

#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Property.h"


namespace kavo {

namespace {

std::optional<WindowType> typeOf(const X11Connection& c, xcb_atom_t atom)
{
    static const std::pair<X11Atom, WindowType> table[] = {
        {X11Atom::_NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
        {X11Atom::_NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
        {X11Atom::_NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::toolbar},
        {X11Atom::_NET_WM_WINDOW_TYPE_MENU, WindowType::menu},
        {X11Atom::_NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
        {X11Atom::_NET_WM_WINDOW_TYPE_SPLASH, WindowType::splash},
        {X11Atom::_NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
        {X11Atom::_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::dropdownMenu},
        {X11Atom::_NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::popupMenu},
        {X11Atom::_NET_WM_WINDOW_TYPE_TOOLTIP, WindowType::tooltip},
        {X11Atom::_NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::notification},
        {X11Atom::_NET_WM_WINDOW_TYPE_COMBO, WindowType::combo},
        {X11Atom::_NET_WM_WINDOW_TYPE_DND, WindowType::dnd},
        {X11Atom::_NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
    };
    for (const auto& [name, type] : table)
        if (c.atom(name) == atom && atom != XCB_ATOM_NONE)
            return type;
    return std::nullopt;
}

} // namespace

X11WindowProbe::X11WindowProbe(const X11Connection& connection, xcb_window_t window, unsigned parts)
    : m_connection(&connection), m_window(window), m_parts(parts)
{
    xcb_connection_t* c = connection.get();
    m_attributes = xcb_get_window_attributes(c, window);
    m_geometry = X11WindowGeometry::request(connection, window);
    if (parts & facts) {
        m_netName = X11Property::request(connection, window, connection.atom(X11Atom::_NET_WM_NAME));
        m_wmName = X11Property::request(connection, window, XCB_ATOM_WM_NAME);
        m_opacity = X11Property::request(connection, window, connection.atom(X11Atom::_NET_WM_WINDOW_OPACITY), 1);
        m_type = X11Property::request(connection, window, connection.atom(X11Atom::_NET_WM_WINDOW_TYPE), 32);
        m_wmState = X11Property::request(connection, window, connection.atom(X11Atom::_NET_WM_STATE), 32);
    }
    if (parts & owner) {
        if (connection.extensions().res) {
            const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            m_clientIDs = xcb_res_query_client_ids(c, 1, &spec);
        }
        m_netPID = X11Property::request(connection, window, connection.atom(X11Atom::_NET_WM_PID), 1);
    }
    if (parts & identity) {
        m_class = X11Property::request(connection, window, XCB_ATOM_WM_CLASS);
        m_gtkApplication = X11Property::request(connection, window, connection.atom(X11Atom::_GTK_APPLICATION_ID));
        m_kdeDesktopFile =
            X11Property::request(connection, window, connection.atom(X11Atom::_KDE_NET_WM_DESKTOP_FILE));
    }
}

X11WindowProbe::X11WindowProbe(X11WindowProbe&& other) noexcept : m_collected(true)
{
    *this = std::move(other);
}

X11WindowProbe& X11WindowProbe::operator=(X11WindowProbe&& other) noexcept
{
    if (this != &other) {
        if (!m_collected && m_connection)
            discard();
        m_connection = other.m_connection;
        m_window = other.m_window;
        m_parts = other.m_parts;
        m_collected = other.m_collected;
        m_attributes = other.m_attributes;
        m_geometry = other.m_geometry;
        m_netName = other.m_netName;
        m_wmName = other.m_wmName;
        m_opacity = other.m_opacity;
        m_type = other.m_type;
        m_wmState = other.m_wmState;
        m_clientIDs = other.m_clientIDs;
        m_netPID = other.m_netPID;
        m_class = other.m_class;
        m_gtkApplication = other.m_gtkApplication;
        m_kdeDesktopFile = other.m_kdeDesktopFile;
        other.m_collected = true;
    }
    return *this;
}

X11WindowProbe::~X11WindowProbe()
{
    if (!m_collected && m_connection)
        discard();
}

void X11WindowProbe::discard()
{
    xcb_connection_t* c = m_connection->get();
    auto drop = [c](unsigned int sequence) {
        if (sequence)
            xcb_discard_reply(c, sequence);
    };
    drop(m_attributes.sequence);
    drop(m_geometry.geometry.sequence);
    drop(m_geometry.origin.sequence);
    drop(m_geometry.frameExtents.sequence);
    for (auto cookie : {m_netName, m_wmName, m_opacity, m_type, m_wmState, m_netPID, m_class, m_gtkApplication,
                        m_kdeDesktopFile})
        drop(cookie.sequence);
    drop(m_clientIDs.sequence);
    m_collected = true;
}

std::optional<X11WindowProbe::Result> X11WindowProbe::result()
{
    if (m_collected)
        return std::nullopt;
    m_collected = true;
    const X11Connection& connection = *m_connection;
    xcb_connection_t* c = connection.get();

    Result result;
    auto attributes = adoptReply(xcb_get_window_attributes_reply(c, m_attributes, nullptr));
    auto geometry = X11WindowGeometry::reply(connection, m_geometry);

    WindowFacts& f = result.facts;
    f.window = m_window;
    if (m_parts & facts) {
        f.netWmName = X11Property::text(connection, m_netName);
        f.wmName = X11Property::text(connection, m_wmName);
        const auto opacity = X11Property::words(connection, m_opacity);
        if (!opacity.isEmpty())
            f.opacity = opacity.first();
        for (xcb_atom_t atom : X11Property::words(connection, m_type))
            if (auto type = typeOf(connection, atom))
                f.types.append(*type);
        f.hidden = X11Property::words(connection, m_wmState).contains(connection.atom(X11Atom::_NET_WM_STATE_HIDDEN));
    }
    if (m_parts & owner) {
        if (m_clientIDs.sequence) {
            auto ids = adoptReply(xcb_res_query_client_ids_reply(c, m_clientIDs, nullptr));
            if (ids) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        xcb_res_client_id_value_value_length(it.data) == 1)
                        f.pid = qint64(*xcb_res_client_id_value_value(it.data));
                }
            }
        }
        const auto netPID = X11Property::words(connection, m_netPID);
        if (f.pid == 0 && !netPID.isEmpty())
            f.pid = qint64(netPID.first());
    }
    if (m_parts & identity) {
        result.wmClass = X11Property::strings(connection, m_class);
        result.desktopFileHint = X11Property::text(connection, m_gtkApplication);
        const QString kde = X11Property::text(connection, m_kdeDesktopFile);
        if (result.desktopFileHint.isEmpty())
            result.desktopFileHint = kde;
    }

    if (!attributes || !geometry)
        return std::nullopt;
    f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    f.overrideRedirect = attributes->override_redirect != 0;
    f.area = geometry->area;
    f.gtkFrameExtents = geometry->gtkFrameExtents;
    result.geometry = *geometry;
    result.visual = attributes->visual;
    return result;
}

} // namespace kavo
