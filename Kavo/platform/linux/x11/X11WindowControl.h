#pragma once

#include "Kavo/platform/WindowControl.h"
#include "Kavo/platform/linux/AppIDResolver.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kavo {

class X11Connection;

// The window manager asked the way a pager asks (EWMH client messages with source indication
// 2): what AT-SPI cannot do to a window and what window sizing needs. A connection of its own,
// opened on first use and again after it broke; thread-safe.
class X11WindowControl : public WindowControl {
public:
    X11WindowControl();
    ~X11WindowControl() override;
    X11WindowControl(const X11WindowControl&) = delete;
    X11WindowControl& operator=(const X11WindowControl&) = delete;

    std::optional<std::uint32_t> activeWindow() override;
    bool activate(std::uint32_t window) override;
    bool raise(std::uint32_t window) override;
    bool moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize) override;
    std::optional<bool> isFullScreen(std::uint32_t window) override;
    std::optional<WindowFrameState> frameState(std::uint32_t window) override;
    QList<DisplayArea> displays() override;
    QString applicationID(std::uint32_t window) override;

private:
    X11Connection* connection();
    std::uint32_t atom(const char* name);
    bool sendToRoot(std::uint32_t window, std::uint32_t type, const std::uint32_t (&data)[5]);
    QList<std::uint32_t> words(std::uint32_t window, const char* property, std::uint32_t maxWords);

    std::mutex m_mutex;
    std::unique_ptr<X11Connection> m_connection;
    QHash<QByteArray, std::uint32_t> m_atoms;
    AppIDResolver m_resolver;
};

} // namespace kavo
