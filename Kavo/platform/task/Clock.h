#pragma once

#include "Kavo/platform/task/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>

namespace kavo {

// Every "now", sleep and timer a rule depends on goes through a Clock, so tests of
// minutes-long rules run in milliseconds on a fake one.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time, for dates that are stored or shown.
    virtual QDateTime now() const = 0;
    // The host clock: CLOCK_MONOTONIC nanoseconds. Media times and elapsed times use it.
    virtual std::chrono::nanoseconds monotonic() const = 0;

    // Sleeps on the calling thread's event loop. Gives true when the whole time passed and
    // false when the cancellation cut it short; a cut-short sleep is not an error.
    virtual QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, Cancellation cancellation = {}) = 0;

    // Blocks the calling worker thread (never the GUI thread) for the duration.
    virtual void sleepBlocking(std::chrono::nanoseconds duration) = 0;

    // The process's real clock.
    static Clock& system();
};

} // namespace kavo
