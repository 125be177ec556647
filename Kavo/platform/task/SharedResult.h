#pragma once

#include "Kavo/platform/task/ResumeOn.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavo {

namespace detail {
template <typename T>
struct SharedValue {
    std::optional<T> value;
    bool has() const { return value.has_value(); }
};
template <>
struct SharedValue<void> {
    bool done = false;
    bool has() const { return done; }
};
} // namespace detail

// A result that is set once and awaited by any number of callers, before or after it was
// set ("one stop, many callers"). Copies share the same result. Waiters resume as resumeOn()
// says (on the thread they awaited from). T must be copyable: every waiter gets its own copy.
template <typename T = void>
class SharedResult {
public:
    SharedResult() : m_state(std::make_shared<State>()) {}

    bool isReady() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value.has() || m_state->error;
    }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void setValue(U value)
    {
        finish([&](State& s) { s.value.value.emplace(std::move(value)); });
    }

    template <typename U = T>
        requires std::is_void_v<U>
    void setValue()
    {
        finish([](State& s) { s.value.done = true; });
    }

    void setError(std::exception_ptr error)
    {
        finish([&](State& s) { s.error = std::move(error); });
    }

    // Awaits the result: its value, or its error rethrown.
    QCoro::Task<T> wait() const
    {
        // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
        Awaiter awaiter{m_state};
        co_return co_await awaiter;
    }

private:
    struct State {
        std::mutex mutex;
        detail::SharedValue<T> value;
        std::exception_ptr error;
        std::vector<std::pair<QThread*, std::coroutine_handle<>>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->value.has() || state->error;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->value.has() || state->error)
                return false;
            state->waiters.emplace_back(waitingThread(), handle);
            return true;
        }
        T await_resume() const
        {
            std::lock_guard lock(state->mutex);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value.value;
        }
    };

    template <typename Set>
    void finish(Set set)
    {
        // Keep the state alive while waiters run: one of them may drop the last copy.
        auto state = m_state;
        std::vector<std::pair<QThread*, std::coroutine_handle<>>> waiters;
        {
            std::lock_guard lock(state->mutex);
            if (state->value.has() || state->error)
                return; // set once; later results are ignored
            set(*state);
            waiters.swap(state->waiters);
        }
        for (auto& [thread, handle] : waiters)
            resumeOn(thread, handle);
    }

    std::shared_ptr<State> m_state;
};

} // namespace kavo
