#pragma once

#include "Kavo/platform/WindowServer.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace kavo {

class X11Connection;
class X11WindowStack;

// The window-server list on X11: the root's stacking order (override-redirect pop-ups
// included) joined with the window manager's client list, read through a connection of its
// own. A read of windows already seen costs one round trip. Thread-safe.
class X11WindowServer final : public WindowServer {
public:
    explicit X11WindowServer(QByteArray displayName = {});
    ~X11WindowServer() override;

    QList<WindowInfo> onScreenWindows() override;
    std::optional<WindowInfo> window(std::uint32_t number) override;

    // Round trips of the last list read (for measurements).
    int lastRoundTrips() const;

private:
    // The connection, opened again when it broke; null when the server cannot be reached.
    X11Connection* connection();

    QByteArray m_displayName;
    mutable std::mutex m_mutex;
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11WindowStack> m_stack;
};

} // namespace kavo
