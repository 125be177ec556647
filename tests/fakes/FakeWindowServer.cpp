#include "FakeWindowServer.h"

namespace kavo::test {

QList<WindowInfo> FakeWindowServer::onScreenWindows()
{
    ++m_listReads;
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return {};
    QList<WindowInfo> listed;
    for (const auto& window : m_windows)
        if (window.onScreen)
            listed.append(window);
    return listed;
}

std::optional<WindowInfo> FakeWindowServer::window(std::uint32_t number)
{
    ++m_lookups;
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return std::nullopt;
    for (const auto& window : m_windows)
        if (window.number == number)
            return window;
    return std::nullopt;
}

void FakeWindowServer::setWindows(QList<WindowInfo> windows)
{
    std::lock_guard lock(m_mutex);
    m_windows = std::move(windows);
}

void FakeWindowServer::setBounds(std::uint32_t number, QRectF bounds)
{
    std::lock_guard lock(m_mutex);
    for (auto& window : m_windows)
        if (window.number == number)
            window.bounds = bounds;
}

void FakeWindowServer::setUnavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

} // namespace kavo::test
