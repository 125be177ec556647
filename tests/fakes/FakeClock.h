#pragma once

#include "Kavo/platform/task/Clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <coroutine>
#include <map>
#include <memory>
#include <mutex>

namespace kavo::test {

// A clock that moves only when the test says so. Sleeps end when advance() passes their
// deadline (in deadline order, each seeing the time of its own deadline) or when cancelled
// (on the next event-loop turn). The wall clock moves with the monotonic clock unless a test
// steps it with setNow().
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, Cancellation cancellation = {}) override;
    // Worker code that blocks: the fake time moves on at once.
    void sleepBlocking(std::chrono::nanoseconds duration) override;

    // Moves both clocks forward, ending every sleep whose deadline falls within, including
    // sleeps that the woken tasks start before the new time is reached.
    void advance(std::chrono::nanoseconds by);
    // Steps the wall clock alone (as when the user changes the system time).
    void setNow(QDateTime wall);

    // Sleeps now waiting.
    int sleepers() const;

private:
    struct Sleeper;
    void wake(const std::shared_ptr<Sleeper>& sleeper, bool whole);

    mutable std::recursive_mutex m_mutex;
    std::chrono::nanoseconds m_monotonic{std::chrono::hours(100)};
    QDateTime m_wallBase;
    std::chrono::nanoseconds m_wallBaseMonotonic{std::chrono::hours(100)};
    std::multimap<std::chrono::nanoseconds, std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace kavo::test
