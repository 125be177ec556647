#include "Kavo/platform/linux/session/StartupNotification.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace kavo {

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

xcb_client_message_event_t message(xcb_window_t window, xcb_atom_t type, std::uint8_t format)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = format;
    event.window = window;
    event.type = type;
    return event;
}

// A startup message goes to the root in pieces of 20 bytes, the first of one type and the
// rest of another, its end a NUL byte.
void broadcast(xcb_connection_t* connection, xcb_window_t root, const QByteArray& text)
{
    const xcb_atom_t begin = intern(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = intern(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    const QByteArray bytes = text + '\0';
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        xcb_client_message_event_t event = message(root, sent == 0 ? begin : more, 8);
        std::memcpy(event.data.data8, bytes.constData() + sent, size_t(std::min<qsizetype>(20, bytes.size() - sent)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

bool StartupNotification::wellFormed(const QString& startupId)
{
    return !startupId.isEmpty() && std::all_of(startupId.begin(), startupId.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
}

std::optional<std::uint32_t> StartupNotification::launchTime(const QString& startupId)
{
    const qsizetype at = startupId.lastIndexOf(QStringLiteral("_TIME"));
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + 5;
    while (end < startupId.size() && startupId[end].isDigit() && startupId[end].unicode() < 0x80)
        ++end;
    bool ok = false;
    const qulonglong stamp = startupId.mid(at + 5, end - at - 5).toULongLong(&ok);
    // 0 is CurrentTime to the X server, no time at all.
    if (!ok || stamp == 0 || stamp > 0xffffffffULL)
        return std::nullopt;
    return std::uint32_t(stamp);
}

void StartupNotification::complete(const QString& startupId, const QWindow* shown)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !wellFormed(startupId))
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (const std::optional<std::uint32_t> time = launchTime(startupId); time && shown && shown->isVisible()) {
        const xcb_atom_t active = intern(connection, "_NET_ACTIVE_WINDOW");
        xcb_client_message_event_t event = message(xcb_window_t(shown->winId()), active, 32);
        // From an application, as of the launch; no window of ours is active to hand over from.
        event.data.data32[0] = 1;
        event.data.data32[1] = *time;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }
    broadcast(connection, root, "remove: ID=" + startupId.toLatin1());
    xcb_flush(connection);
}

} // namespace kavo
