#pragma once

#include <QMargins>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace kavo {

class X11Connection;

// A window's place on screen. Its bounds (the client area in root coordinates, the toolkit's
// shadow frame taken off) are computed here and only here: the window list, window matching,
// capture, pointer telemetry, event posting and window sizing all ask this.
class X11WindowGeometry {
public:
    struct Request {
        xcb_window_t window = XCB_NONE;
        xcb_get_geometry_cookie_t geometry{};
        xcb_translate_coordinates_cookie_t origin{};
        xcb_get_property_cookie_t frameExtents{};
    };
    struct Result {
        QRect area;        // the window's inside (border excluded), root coordinates
        int border = 0;
        std::uint8_t depth = 0;
        std::optional<QMargins> gtkFrameExtents;

        QRect bounds() const;
        // The window's pixmap (border included), root coordinates.
        QRect pixmapRect() const { return area.adjusted(-border, -border, border, border); }
    };

    // Sends the requests without waiting, so that many windows share one round trip.
    static Request request(const X11Connection& connection, xcb_window_t window);
    // Collects the answers; absent when the window is gone.
    static std::optional<Result> reply(const X11Connection& connection, const Request& request);

    // The bounds of one window, in one round trip; absent when it does not exist.
    static std::optional<QRect> bounds(const X11Connection& connection, xcb_window_t window);
};

} // namespace kavo
