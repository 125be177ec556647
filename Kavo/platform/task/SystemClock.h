#pragma once

#include "Kavo/platform/task/Clock.h"

namespace kavo {

// The real clock: the system's wall clock, CLOCK_MONOTONIC and Qt timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, Cancellation cancellation = {}) override;
    void sleepBlocking(std::chrono::nanoseconds duration) override;

    // CLOCK_MONOTONIC now, without a Clock at hand (frame timestamps on the capture thread).
    static std::chrono::nanoseconds hostTime();
};

} // namespace kavo
