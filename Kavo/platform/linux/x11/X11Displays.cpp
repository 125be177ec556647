#include "Kavo/platform/linux/x11/X11Displays.h"

#include "Kavo/platform/linux/x11/X11Connection.h"

#include <xcb/randr.h>

namespace kavo {

std::optional<QList<ShareableDisplay>> X11Displays::read(const X11Connection& connection)
{
    const QRectF screen(0, 0, connection.screen()->width_in_pixels, connection.screen()->height_in_pixels);
    if (!connection.extensions().randr)
        return QList<ShareableDisplay>{ShareableDisplay{connection.root(), screen}};
    auto reply = adoptReply(xcb_randr_get_monitors_reply(
        connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), nullptr));
    if (!reply)
        return std::nullopt;
    QList<ShareableDisplay> displays;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* monitor = it.data;
        ShareableDisplay display;
        display.displayID = xcb_randr_monitor_info_outputs_length(monitor) > 0
                                ? *xcb_randr_monitor_info_outputs(monitor)
                                : monitor->name;
        display.frame = QRectF(monitor->x, monitor->y, monitor->width, monitor->height);
        if (monitor->primary)
            displays.prepend(display);
        else
            displays.append(display);
    }
    return displays;
}

} // namespace kavo
