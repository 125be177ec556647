#include "Kavo/platform/linux/x11/X11WindowGeometry.h"

#include "Kavo/platform/linux/x11/WindowFacts.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Property.h"

namespace kavo {

QRect X11WindowGeometry::Result::bounds() const
{
    return WindowFacts::clientArea(area, gtkFrameExtents);
}

X11WindowGeometry::Request X11WindowGeometry::request(const X11Connection& connection, xcb_window_t window)
{
    Request r;
    r.window = window;
    r.geometry = xcb_get_geometry(connection.get(), window);
    r.origin = xcb_translate_coordinates(connection.get(), window, connection.root(), 0, 0);
    r.frameExtents = X11Property::request(connection, window, connection.atom(X11Atom::_GTK_FRAME_EXTENTS), 4);
    return r;
}

std::optional<X11WindowGeometry::Result> X11WindowGeometry::reply(const X11Connection& connection,
                                                                 const Request& request)
{
    xcb_connection_t* c = connection.get();
    auto geometry = adoptReply(xcb_get_geometry_reply(c, request.geometry, nullptr));
    auto origin = adoptReply(xcb_translate_coordinates_reply(c, request.origin, nullptr));
    const auto extents = X11Property::words(connection, request.frameExtents);
    if (!geometry || !origin)
        return std::nullopt;
    Result result;
    result.area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    result.border = geometry->border_width;
    result.depth = geometry->depth;
    // left, right, top, bottom
    if (extents.size() == 4)
        result.gtkFrameExtents = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    return result;
}

std::optional<QRect> X11WindowGeometry::bounds(const X11Connection& connection, xcb_window_t window)
{
    auto result = reply(connection, request(connection, window));
    if (!result)
        return std::nullopt;
    return result->bounds();
}

} // namespace kavo
