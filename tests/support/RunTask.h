#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace kavo::test {

// Runs the event loop until the task ends and gives its result (or rethrows its error).
// A test that hangs fails after the time limit instead of blocking the whole run.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QDeadlineTimer deadline(limit);
    while (!task.isReady()) {
        if (deadline.hasExpired())
            throw std::runtime_error("runTask: the task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(std::move(task));
    } else {
        return QCoro::waitFor(std::move(task));
    }
}

// Turns the event loop until the condition holds or the limit passes; returns the condition.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace kavo::test
