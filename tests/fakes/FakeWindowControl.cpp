#include "FakeWindowControl.h"

#include "FakeWindowServer.h"

namespace kavo::test {

std::optional<std::uint32_t> FakeWindowControl::activeWindow()
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool FakeWindowControl::activate(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    m_requests.append({Request::Kind::activate, window});
    m_active = window;
    return true;
}

bool FakeWindowControl::raise(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    m_requests.append({Request::Kind::raise, window});
    return true;
}

bool FakeWindowControl::moveResize(std::uint32_t window, const QRect& clientArea, bool move, bool resize)
{
    MoveResizeEffect effect;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append({Request::Kind::moveResize, window, clientArea, move, resize});
        effect = m_effect;
    }
    const auto current = m_windows.window(window);
    if (!current)
        return false;
    QRectF wanted = current->bounds;
    if (move)
        wanted.moveTopLeft(clientArea.topLeft());
    if (resize)
        wanted.setSize(clientArea.size());
    const QRectF landed = effect ? effect(current->bounds, wanted) : wanted;
    m_windows.setBounds(window, landed);
    return true;
}

std::optional<bool> FakeWindowControl::isFullScreen(std::uint32_t window)
{
    const auto state = frameState(window);
    return state ? std::optional(state->fullScreen) : std::nullopt;
}

std::optional<WindowFrameState> FakeWindowControl::frameState(std::uint32_t window)
{
    if (!m_windows.window(window))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    return m_states.value(window);
}

QList<DisplayArea> FakeWindowControl::displays()
{
    std::lock_guard lock(m_mutex);
    return m_displays;
}

QString FakeWindowControl::applicationID(std::uint32_t window)
{
    std::lock_guard lock(m_mutex);
    return m_ids.value(window);
}

void FakeWindowControl::setActiveWindow(std::optional<std::uint32_t> window)
{
    std::lock_guard lock(m_mutex);
    m_active = window;
}

void FakeWindowControl::setApplicationID(std::uint32_t window, QString id)
{
    std::lock_guard lock(m_mutex);
    m_ids.insert(window, std::move(id));
}

void FakeWindowControl::setFrameState(std::uint32_t window, WindowFrameState state)
{
    std::lock_guard lock(m_mutex);
    m_states.insert(window, state);
}

void FakeWindowControl::setDisplays(QList<DisplayArea> displays)
{
    std::lock_guard lock(m_mutex);
    m_displays = std::move(displays);
}

void FakeWindowControl::onMoveResize(MoveResizeEffect effect)
{
    std::lock_guard lock(m_mutex);
    m_effect = std::move(effect);
}

QList<FakeWindowControl::Request> FakeWindowControl::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<std::uint32_t> FakeWindowControl::activated() const
{
    std::lock_guard lock(m_mutex);
    QList<std::uint32_t> windows;
    for (const Request& request : m_requests)
        if (request.kind == Request::Kind::activate)
            windows.append(request.window);
    return windows;
}

} // namespace kavo::test
