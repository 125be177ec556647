#pragma once

#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/task/SharedResult.h"

#include <QThreadPool>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace kavo {

namespace detail {
// Runs the work and sets the result to its value or to the exception it threw.
template <typename F, typename T = std::invoke_result_t<F&>>
void settle(F& work, SharedResult<T>& result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            work();
            result.setValue();
        } else {
            result.setValue(work());
        }
    } catch (...) {
        result.setError(std::current_exception());
    }
}

template <typename F, typename Post>
QCoro::Task<std::invoke_result_t<F&>> runThrough(F work, Post post)
{
    SharedResult<std::invoke_result_t<F&>> result;
    post([work = std::move(work), result]() mutable { settle(work, result); });
    co_return co_await result.wait();
}
} // namespace detail

// Runs blocking work on the serial queue and awaits its value; an exception the work throws
// is rethrown to the awaiter. The awaiter resumes as resumeOn() says. The work is kept by value.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runOn(SerialQueue& queue, F work)
{
    return detail::runThrough(std::move(work), [&queue](std::function<void()> job) { queue.async(std::move(job)); });
}

// The same on Qt's global thread pool, for work that needs no thread of its own.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runOnPool(F work)
{
    return detail::runThrough(std::move(work),
                              [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); });
}

} // namespace kavo
