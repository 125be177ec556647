#include "StartupMessages.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kavo::test {

namespace {

std::uint32_t intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace

StartupMessages::StartupMessages() : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    m_begin = intern(m_connection, "_NET_STARTUP_INFO_BEGIN");
    m_more = intern(m_connection, "_NET_STARTUP_INFO");
    // Senders broadcast to the root with the property-change mask.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root,
                                 XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

StartupMessages::~StartupMessages()
{
    xcb_disconnect(m_connection);
}

QList<QByteArray> StartupMessages::received()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->format == 8 && (message->type == m_begin || message->type == m_more)) {
                QByteArray& text = m_partial[message->window];
                if (message->type == m_begin)
                    text.clear();
                const char* data = reinterpret_cast<const char*>(message->data.data8);
                const qsizetype length = qsizetype(strnlen(data, 20));
                text.append(data, length);
                if (length < 20)
                    m_received.append(m_partial.take(message->window));
            }
        }
        std::free(event);
    }
    return m_received;
}

} // namespace kavo::test
