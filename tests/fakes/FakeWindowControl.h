#pragma once

#include "Kavo/platform/WindowControl.h"

#include <QHash>
#include <QList>

#include <functional>
#include <mutex>

namespace kavo::test {

class FakeWindowServer;

// A window manager in memory over a FakeWindowServer: activating a window makes it the active
// one, and a move or resize changes the window's bounds in the window list at once, unless a
// test plays the application with onMoveResize. Every request is logged. Thread-safe.
class FakeWindowControl final : public WindowControl {
public:
    struct Request {
        enum class Kind { activate, raise, moveResize };
        Kind kind;
        std::uint32_t window = 0;
        QRect area {};
        bool move = false;
        bool resize = false;
    };
    // What the window becomes when a move or resize is asked: the wanted client area, with
    // only the asked-for half changed. Returning the current bounds ignores the request.
    using MoveResizeEffect = std::function<QRectF(const QRectF& current, const QRectF& wanted)>;

    explicit FakeWindowControl(FakeWindowServer& windows) : m_windows(windows) {}

    std::optional<std::uint32_t> activeWindow() override;
    bool activate(std::uint32_t window) override;
    bool raise(std::uint32_t window) override;
    bool moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize) override;
    std::optional<bool> isFullScreen(std::uint32_t window) override;
    std::optional<WindowFrameState> frameState(std::uint32_t window) override;
    QList<DisplayArea> displays() override;
    QString applicationID(std::uint32_t window) override;

    void setActiveWindow(std::optional<std::uint32_t> window);
    void setApplicationID(std::uint32_t window, QString id);
    void setFrameState(std::uint32_t window, WindowFrameState state);
    void setDisplays(QList<DisplayArea> displays);
    void onMoveResize(MoveResizeEffect effect);

    QList<Request> requests() const;
    QList<std::uint32_t> activated() const;

private:
    FakeWindowServer& m_windows;
    mutable std::mutex m_mutex;
    std::optional<std::uint32_t> m_active;
    QHash<std::uint32_t, QString> m_ids;
    QHash<std::uint32_t, WindowFrameState> m_states;
    QList<DisplayArea> m_displays;
    MoveResizeEffect m_effect;
    QList<Request> m_requests;
};

} // namespace kavo::test
