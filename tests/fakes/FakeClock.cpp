#include "fakes/FakeClock.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

namespace kavo::test {

struct FakeClock::Sleeper {
    std::coroutine_handle<> handle;
    Cancellation cancellation;
    Cancellation::ListenerId listener = 0;
    bool completed = false;
    bool whole = false;
};

namespace {
struct FakeSleep {
    std::function<void(std::coroutine_handle<>)> suspend;
    std::function<bool()> ready;
    std::function<bool()> resume;
    bool await_ready() const { return ready(); }
    void await_suspend(std::coroutine_handle<> h) { suspend(h); }
    bool await_resume() const { return resume(); }
};
} // namespace

FakeClock::FakeClock(QDateTime start) : m_wallBase(std::move(start)) {}

FakeClock::~FakeClock()
{
    // Sleeps still waiting are cut short so their tasks can end.
    std::multimap<std::chrono::nanoseconds, std::shared_ptr<Sleeper>> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_sleepers);
    }
    for (auto& [deadline, sleeper] : left)
        wake(sleeper, false);
}

QDateTime FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_monotonic - m_wallBaseMonotonic);
    return m_wallBase.addMSecs(elapsed.count());
}

std::chrono::nanoseconds FakeClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

QCoro::Task<bool> FakeClock::sleep(std::chrono::nanoseconds duration, Cancellation cancellation)
{
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->cancellation = cancellation;
    FakeSleep awaiter{
        [this, sleeper, duration](std::coroutine_handle<> handle) {
            sleeper->handle = handle;
            {
                std::lock_guard lock(m_mutex);
                m_sleepers.emplace(m_monotonic + duration, sleeper);
            }
            auto* dispatcher = QAbstractEventDispatcher::instance();
            sleeper->listener = sleeper->cancellation.addListener([this, sleeper, dispatcher] {
                QMetaObject::invokeMethod(
                    dispatcher,
                    [this, sleeper] {
                        {
                            std::lock_guard lock(m_mutex);
                            for (auto it = m_sleepers.begin(); it != m_sleepers.end(); ++it) {
                                if (it->second == sleeper) {
                                    m_sleepers.erase(it);
                                    break;
                                }
                            }
                        }
                        wake(sleeper, false);
                    },
                    Qt::QueuedConnection);
            });
        },
        [cancellation, duration] { return cancellation.isCancelled() || duration.count() <= 0; },
        [sleeper, cancellation, duration] {
            if (!sleeper->handle)
                return duration.count() <= 0 && !cancellation.isCancelled();
            return sleeper->whole;
        }};
    co_return co_await awaiter;
}

void FakeClock::wake(const std::shared_ptr<Sleeper>& sleeper, bool whole)
{
    if (sleeper->completed)
        return;
    sleeper->completed = true;
    sleeper->whole = whole;
    sleeper->cancellation.removeListener(sleeper->listener);
    sleeper->handle.resume();
}

void FakeClock::sleepBlocking(std::chrono::nanoseconds duration)
{
    advance(duration);
}

void FakeClock::advance(std::chrono::nanoseconds by)
{
    std::chrono::nanoseconds target;
    {
        std::lock_guard lock(m_mutex);
        target = m_monotonic + by;
    }
    for (;;) {
        std::shared_ptr<Sleeper> due;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_sleepers.begin();
            if (first == m_sleepers.end() || first->first > target)
                break;
            m_monotonic = std::max(m_monotonic, first->first);
            due = first->second;
            m_sleepers.erase(first);
        }
        wake(due, true);
    }
    std::lock_guard lock(m_mutex);
    m_monotonic = target;
}

void FakeClock::setNow(QDateTime wall)
{
    std::lock_guard lock(m_mutex);
    m_wallBase = std::move(wall);
    m_wallBaseMonotonic = m_monotonic;
}

int FakeClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_sleepers.size());
}

} // namespace kavo::test
