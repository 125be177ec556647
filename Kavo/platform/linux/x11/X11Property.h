#pragma once

#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace kavo {

class X11Connection;

// Reading window properties: the request, then the reply taken apart by type. Replies that
// are absent, of another type or format read as empty.
class X11Property {
public:
    // Asks for up to maxWords 32-bit words of the property (any type).
    static xcb_get_property_cookie_t request(const X11Connection& connection, xcb_window_t window,
                                             xcb_atom_t property, std::uint32_t maxWords = 1024);

    // The 32-bit values of a CARDINAL, WINDOW or ATOM property.
    static QList<std::uint32_t> words(const X11Connection& connection, xcb_get_property_cookie_t cookie);
    // The text of a STRING (Latin-1) or UTF8_STRING property.
    static QString text(const X11Connection& connection, xcb_get_property_cookie_t cookie);
    // The NUL-separated strings of a property (WM_CLASS: instance, class).
    static QList<QString> strings(const X11Connection& connection, xcb_get_property_cookie_t cookie);
};

} // namespace kavo
