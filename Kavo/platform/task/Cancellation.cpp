#include "Kavo/platform/task/Cancellation.h"

#include "Kavo/platform/task/CancelledError.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kavo {

struct Cancellation::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    ListenerId nextId = 1;
    std::map<ListenerId, std::function<void()>> listeners;
};

Cancellation Cancellation::create()
{
    Cancellation token;
    token.m_state = std::make_shared<State>();
    return token;
}

bool Cancellation::isCancelled() const
{
    return m_state && m_state->cancelled.load(std::memory_order_acquire);
}

void Cancellation::check() const
{
    if (isCancelled())
        throw CancelledError();
}

void Cancellation::cancel() const
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    auto listeners = std::move(m_state->listeners);
    m_state->listeners.clear();
    for (auto& [id, listener] : listeners)
        listener();
}

Cancellation::ListenerId Cancellation::addListener(std::function<void()> listener) const
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled.load(std::memory_order_acquire)) {
        listener();
        return 0;
    }
    const ListenerId id = m_state->nextId++;
    m_state->listeners.emplace(id, std::move(listener));
    return id;
}

void Cancellation::removeListener(ListenerId id) const
{
    if (!m_state || id == 0)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->listeners.erase(id);
}

} // namespace kavo
