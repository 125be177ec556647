#include "Kavo/platform/linux/x11/X11Property.h"

#include "Kavo/platform/linux/x11/X11Connection.h"

namespace kavo {

namespace {

X11ReplyPointer<xcb_get_property_reply_t> take(const X11Connection& connection, xcb_get_property_cookie_t cookie)
{
    return adoptReply(xcb_get_property_reply(connection.get(), cookie, nullptr));
}

struct Text {
    bool latin1 = false;
    QByteArray data;

    QString decode(const QByteArray& part) const
    {
        return latin1 ? QString::fromLatin1(part) : QString::fromUtf8(part);
    }
};

Text bytes(const X11Connection& connection, xcb_get_property_cookie_t cookie)
{
    auto reply = take(connection, cookie);
    if (!reply || reply->format != 8)
        return {};
    const bool latin1 = reply->type == XCB_ATOM_STRING;
    if (!latin1 && reply->type != connection.atom(X11Atom::UTF8_STRING))
        return {};
    return {latin1, QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()))};
}

} // namespace

xcb_get_property_cookie_t X11Property::request(const X11Connection& connection, xcb_window_t window,
                                               xcb_atom_t property, std::uint32_t maxWords)
{
    return xcb_get_property(connection.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords);
}

QList<std::uint32_t> X11Property::words(const X11Connection& connection, xcb_get_property_cookie_t cookie)
{
    auto reply = take(connection, cookie);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return QList<std::uint32_t>(values, values + count);
}

QString X11Property::text(const X11Connection& connection, xcb_get_property_cookie_t cookie)
{
    const Text text = bytes(connection, cookie);
    QByteArray data = text.data;
    while (data.endsWith('\0'))
        data.chop(1);
    return text.decode(data);
}

QList<QString> X11Property::strings(const X11Connection& connection, xcb_get_property_cookie_t cookie)
{
    const Text text = bytes(connection, cookie);
    QList<QString> result;
    if (text.data.isEmpty())
        return result;
    for (const QByteArray& part : text.data.split('\0'))
        result.append(text.decode(part));
    // A terminating NUL leaves one empty part behind.
    if (text.data.endsWith('\0'))
        result.removeLast();
    return result;
}

} // namespace kavo
