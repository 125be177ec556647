#pragma once

#include "Kavo/platform/linux/x11/WindowFacts.h"
#include "Kavo/platform/linux/x11/X11WindowGeometry.h"

#include <QList>
#include <QString>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <optional>

namespace kavo {

class X11Connection;

// Everything one pass needs to know of a window, asked for with requests that are sent first
// and answered later, so that the windows of a pass share one round trip.
class X11WindowProbe {
public:
    enum Part : unsigned {
        state = 1,    // attributes and geometry
        facts = 2,    // name, type, opacity, window-manager state
        owner = 4,    // the owner's pid
        identity = 8, // WM_CLASS and the toolkit's desktop-file hints
    };

    struct Result {
        WindowFacts facts; // window, viewable, overrideRedirect and area always; the rest per part
        X11WindowGeometry::Result geometry;
        xcb_visualid_t visual = 0;
        QList<QString> wmClass;  // instance, class
        QString desktopFileHint; // _GTK_APPLICATION_ID or _KDE_NET_WM_DESKTOP_FILE
    };

    X11WindowProbe(const X11Connection& connection, xcb_window_t window, unsigned parts);
    X11WindowProbe(X11WindowProbe&&) noexcept;
    X11WindowProbe& operator=(X11WindowProbe&&) noexcept;
    // An answer never collected is discarded, so none piles up in the connection.
    ~X11WindowProbe();

    xcb_window_t window() const { return m_window; }
    // Collects the answers; absent when the window is gone.
    std::optional<Result> result();

private:
    void discard();

    const X11Connection* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    unsigned m_parts = 0;
    bool m_collected = false;
    xcb_get_window_attributes_cookie_t m_attributes{};
    X11WindowGeometry::Request m_geometry;
    xcb_get_property_cookie_t m_netName{}, m_wmName{}, m_opacity{}, m_type{}, m_wmState{};
    xcb_res_query_client_ids_cookie_t m_clientIDs{};
    xcb_get_property_cookie_t m_netPID{};
    xcb_get_property_cookie_t m_class{}, m_gtkApplication{}, m_kdeDesktopFile{};
};

} // namespace kavo
