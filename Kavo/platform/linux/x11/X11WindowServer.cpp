#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include <xcb/xcb.h>

namespace kavo {

namespace {

// Events are never asked for on this connection, but errors of requests without replies
// would still queue up as events.
void drain(const X11Connection& connection)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get()))
        std::free(event);
}

} // namespace

X11WindowServer::X11WindowServer(QByteArray displayName) : m_displayName(std::move(displayName)) {}

X11WindowServer::~X11WindowServer() = default;

X11Connection* X11WindowServer::connection()
{
    if (m_connection && m_connection->hasError()) {
        m_stack.reset();
        m_connection.reset();
    }
    if (!m_connection) {
        try {
            m_connection = std::make_unique<X11Connection>(m_displayName);
            m_stack = std::make_unique<X11WindowStack>(*m_connection);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return m_connection.get();
}

QList<WindowInfo> X11WindowServer::onScreenWindows()
{
    std::lock_guard lock(m_mutex);
    X11Connection* c = connection();
    if (!c)
        return {};
    const auto stack = m_stack->read();
    drain(*c);
    if (!stack)
        return {};
    QList<WindowInfo> windows;
    // The stack runs bottom to top; the list front to back.
    for (auto it = stack->crbegin(); it != stack->crend(); ++it) {
        if (!it->viewable || !it->client)
            continue;
        const WindowInfo info = it->client->facts.info();
        if (info.onScreen)
            windows.append(info);
    }
    return windows;
}

std::optional<WindowInfo> X11WindowServer::window(std::uint32_t number)
{
    std::lock_guard lock(m_mutex);
    X11Connection* c = connection();
    if (!c || number == 0)
        return std::nullopt;
    X11WindowProbe probe(*c, number, X11WindowProbe::state | X11WindowProbe::facts | X11WindowProbe::owner);
    auto result = probe.result();
    drain(*c);
    if (!result)
        return std::nullopt;
    return result->facts.info();
}

int X11WindowServer::lastRoundTrips() const
{
    std::lock_guard lock(m_mutex);
    return m_stack ? m_stack->lastRoundTrips() : 0;
}

} // namespace kavo
