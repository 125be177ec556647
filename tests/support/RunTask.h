#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace kavo::test {

namespace detail {
// Sleeps in the event loop until an event comes. processEvents() with a time limit never
// sleeps, so the callers keep a ticking timer that bounds the wait and lets them see their
// deadline.
inline void turnEventLoop()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Runs the event loop until the task ends and gives its result (or rethrows its error).
// A test that hangs fails after the time limit instead of blocking the whole run.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    // Dropped at once: it finishes by itself and keeps the outcome alive.
    detail::collect(std::move(task), outcome);
    QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(10);
    while (!outcome->done) {
        if (deadline.hasExpired())
            throw std::runtime_error("runTask: the task did not finish in time");
        detail::turnEventLoop();
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Runs what is already queued, a few turns of the event loop deep, without waiting for more:
// what a change posted for later (a view's sync, a queued signal) has happened afterwards.
inline void settle(int turns = 5)
{
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }
}

// Turns the event loop until the condition holds or the limit passes; returns the condition.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        detail::turnEventLoop();
    }
    return true;
}

} // namespace kavo::test
