#pragma once

#include "Kavo/platform/task/TaskHandle.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <functional>
#include <tuple>
#include <type_traits>

namespace kavo {

namespace detail {
template <typename F, typename... Args>
constexpr bool takesCancellation = std::is_invocable_v<F, Args..., Cancellation>;

template <typename F, typename... Args>
auto spawnResult()
{
    if constexpr (takesCancellation<F, Args...>)
        return std::type_identity<std::invoke_result_t<F, Args..., Cancellation>>{};
    else
        return std::type_identity<std::invoke_result_t<F, Args...>>{};
}

template <typename F, typename... Args>
using SpawnResult = typename decltype(spawnResult<F, Args...>())::type;

template <typename TaskType>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

template <typename T>
class TaskStart {
public:
    // Runs the body to its end and keeps the outcome; the frame of this coroutine owns the
    // body, so the body's callable and arguments live as long as the task runs.
    static QCoro::Task<void> drive(std::function<QCoro::Task<T>(Cancellation)> body, Cancellation cancellation,
                                   std::shared_ptr<SharedResult<T>> result)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body(cancellation);
                result->setValue();
            } else {
                result->setValue(co_await body(cancellation));
            }
        } catch (...) {
            result->setError(std::current_exception());
        }
    }

    static TaskHandle<T> make(Cancellation cancellation, std::shared_ptr<SharedResult<T>> result)
    {
        return TaskHandle<T>(std::move(cancellation), std::move(result));
    }
};

// Starts a task on the next turn of this thread's event loop (never before the caller
// returns, so the caller can store the handle first) and gives its handle.
//
// The body is any callable returning QCoro::Task<T>, called as body(args..., cancellation)
// when it takes the task's Cancellation last, else as body(args...). A member coroutine works
// too: spawn(&Studio::poll, this, generation). The callable and the arguments are kept by
// value for as long as the task runs.
template <typename F, typename... Args>
auto spawn(F body, Args... args)
{
    using TaskType = detail::SpawnResult<F, Args...>;
    using T = typename detail::TaskValue<TaskType>::type;

    auto cancellation = Cancellation::create();
    auto result = std::make_shared<SharedResult<T>>();

    auto callable = std::make_shared<F>(std::move(body));
    auto arguments = std::make_shared<std::tuple<Args...>>(std::move(args)...);
    std::function<QCoro::Task<T>(Cancellation)> invoke = [callable, arguments](Cancellation c) {
        return std::apply(
            [&](auto&... a) {
                if constexpr (detail::takesCancellation<F, Args...>)
                    return std::invoke(*callable, a..., c);
                else
                    return std::invoke(*callable, a...);
            },
            *arguments);
    };

    auto start = [invoke = std::move(invoke), cancellation, result]() mutable {
        // The driving task is dropped here: it finishes (and frees itself) when the body ends.
        TaskStart<T>::drive(std::move(invoke), cancellation, result);
    };
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QMetaObject::invokeMethod(dispatcher, std::move(start), Qt::QueuedConnection);
    else
        throw std::logic_error("spawn() needs a thread with an event loop");
    return TaskStart<T>::make(std::move(cancellation), std::move(result));
}

} // namespace kavo
