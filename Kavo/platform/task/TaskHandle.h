#pragma once

#include "Kavo/platform/task/Cancellation.h"
#include "Kavo/platform/task/SharedResult.h"

#include <memory>

namespace kavo {

// The handle of a task started with spawn(): cancel it, ask whether it ended, and await its
// end or its result from any number of places, also after it ended. Copies share the task.
// A default-made handle holds no task: cancelling it does nothing and awaiting it ends at once.
template <typename T = void>
class TaskHandle {
public:
    TaskHandle() = default;

    explicit operator bool() const { return m_result != nullptr; }

    void cancel() const { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    bool isFinished() const { return !m_result || m_result->isReady(); }
    const Cancellation& cancellation() const { return m_cancellation; }

    // Awaits the task's value, or rethrows its error (a CancelledError among them).
    QCoro::Task<T> result() const
    {
        if (!m_result)
            throw std::logic_error("TaskHandle::result() on an empty handle");
        auto result = *m_result;
        co_return co_await result.wait();
    }

    // Awaits the task's end, whatever its outcome.
    QCoro::Task<void> join() const
    {
        if (!m_result)
            co_return;
        auto result = *m_result;
        try {
            co_await result.wait();
        } catch (...) {
        }
    }

private:
    template <typename U>
    friend class TaskStart;

    TaskHandle(Cancellation cancellation, std::shared_ptr<SharedResult<T>> result)
        : m_cancellation(std::move(cancellation)), m_result(std::move(result))
    {
    }

    Cancellation m_cancellation;
    std::shared_ptr<SharedResult<T>> m_result;
};

} // namespace kavo
