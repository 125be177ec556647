#include "Kavo/platform/linux/x11/X11Connection.h"

#include "Kavo/platform/StreamError.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace kavo {

namespace {

constexpr const char* atomNames[] = {
    "UTF8_STRING",
    "WM_STATE",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_GTK_FRAME_EXTENTS",
    "_GTK_APPLICATION_ID",
    "_KDE_NET_WM_DESKTOP_FILE",
    "_XROOTPMAP_ID",
};
static_assert(std::size(atomNames) == std::size_t(X11Atom::count));

bool present(xcb_connection_t* c, xcb_extension_t* extension, std::uint8_t* firstEvent = nullptr)
{
    const auto* data = xcb_get_extension_data(c, extension);
    if (!data || !data->present)
        return false;
    if (firstEvent)
        *firstEvent = data->first_event;
    return true;
}

} // namespace

struct X11Connection::Formats {
    X11ReplyPointer<xcb_render_query_pict_formats_reply_t> reply;
};

X11Connection::X11Connection(const QByteArray& displayName)
{
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        throw StreamError(StreamError::failedToStart, QStringLiteral("The X display cannot be reached."));
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_screen = it.data;
    negotiate();
    internAtoms();
    loadFormats();
}

X11Connection::~X11Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11Connection::negotiate()
{
    xcb_connection_t* c = m_connection;
    // Ask for every extension first, so that their answers share one round trip.
    for (xcb_extension_t* extension : {&xcb_composite_id, &xcb_damage_id, &xcb_xfixes_id, &xcb_render_id,
                                       &xcb_shm_id, &xcb_randr_id, &xcb_res_id})
        xcb_prefetch_extension_data(c, extension);

    auto& e = m_extensions;
    const bool composite = present(c, &xcb_composite_id);
    const bool damage = present(c, &xcb_damage_id, &e.damageEvent);
    const bool xfixes = present(c, &xcb_xfixes_id, &e.xfixesEvent);
    const bool render = present(c, &xcb_render_id);
    const bool shm = present(c, &xcb_shm_id);
    const bool randr = present(c, &xcb_randr_id, &e.randrEvent);
    const bool res = present(c, &xcb_res_id);

    xcb_composite_query_version_cookie_t compositeCookie{};
    xcb_damage_query_version_cookie_t damageCookie{};
    xcb_xfixes_query_version_cookie_t xfixesCookie{};
    xcb_render_query_version_cookie_t renderCookie{};
    xcb_shm_query_version_cookie_t shmCookie{};
    xcb_randr_query_version_cookie_t randrCookie{};
    xcb_res_query_version_cookie_t resCookie{};
    if (composite)
        compositeCookie = xcb_composite_query_version(c, 0, 4);
    if (damage)
        damageCookie = xcb_damage_query_version(c, 1, 1);
    if (xfixes)
        xfixesCookie = xcb_xfixes_query_version(c, 5, 0);
    if (render)
        renderCookie = xcb_render_query_version(c, 0, 11);
    if (shm)
        shmCookie = xcb_shm_query_version(c);
    if (randr)
        randrCookie = xcb_randr_query_version(c, 1, 5);
    if (res)
        resCookie = xcb_res_query_version(c, 1, 2);

    if (composite) {
        auto r = adoptReply(xcb_composite_query_version_reply(c, compositeCookie, nullptr));
        e.composite = r && (r->major_version > 0 || r->minor_version >= 2);
    }
    if (damage) {
        auto r = adoptReply(xcb_damage_query_version_reply(c, damageCookie, nullptr));
        e.damage = r != nullptr;
    }
    if (xfixes) {
        auto r = adoptReply(xcb_xfixes_query_version_reply(c, xfixesCookie, nullptr));
        e.xfixes = r && r->major_version >= 2;
    }
    if (render) {
        auto r = adoptReply(xcb_render_query_version_reply(c, renderCookie, nullptr));
        e.render = r != nullptr;
    }
    if (shm) {
        auto r = adoptReply(xcb_shm_query_version_reply(c, shmCookie, nullptr));
        e.shm = r != nullptr;
    }
    if (randr) {
        auto r = adoptReply(xcb_randr_query_version_reply(c, randrCookie, nullptr));
        e.randr = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
    }
    if (res) {
        auto r = adoptReply(xcb_res_query_version_reply(c, resCookie, nullptr));
        e.res = r && (r->server_major > 1 || (r->server_major == 1 && r->server_minor >= 2));
    }
}

void X11Connection::internAtoms()
{
    std::array<xcb_intern_atom_cookie_t, std::size_t(X11Atom::count)> cookies;
    for (std::size_t i = 0; i < cookies.size(); ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(atomNames[i])), atomNames[i]);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        auto reply = adoptReply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

void X11Connection::loadFormats()
{
    m_formats = std::make_unique<Formats>();
    if (!m_extensions.render)
        return;
    m_formats->reply = adoptReply(
        xcb_render_query_pict_formats_reply(m_connection, xcb_render_query_pict_formats(m_connection), nullptr));
    if (!m_formats->reply)
        return;
    if (auto* f = xcb_render_util_find_standard_format(m_formats->reply.get(), XCB_PICT_STANDARD_RGB_24))
        m_rgb24 = f->id;
    if (auto* f = xcb_render_util_find_standard_format(m_formats->reply.get(), XCB_PICT_STANDARD_ARGB_32))
        m_argb32 = f->id;
}

bool X11Connection::canCapture() const
{
    const auto& e = m_extensions;
    return e.composite && e.damage && e.xfixes && e.render && e.randr && m_rgb24 != 0;
}

xcb_render_pictformat_t X11Connection::format(xcb_visualid_t visual) const
{
    if (!m_formats->reply)
        return 0;
    const auto* visualFormat = xcb_render_util_find_visual_format(m_formats->reply.get(), visual);
    if (!visualFormat)
        return 0;
    return visualFormat->format;
}

std::uint8_t X11Connection::depth(xcb_visualid_t visual) const
{
    for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual)
                return d.data->depth;
    return 0;
}

} // namespace kavo
