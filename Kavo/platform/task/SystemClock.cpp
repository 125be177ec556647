#include "Kavo/platform/task/SystemClock.h"

#include <QTimer>

#include <coroutine>
#include <ctime>
#include <memory>
#include <thread>

namespace kavo {

namespace {

// One sleep: ends either by its timer or by its cancellation, whichever comes first. Both
// paths run on the sleeping thread (the cancellation only posts to the timer), so the
// coroutine is resumed exactly once.
struct TimerSleep {
    std::chrono::nanoseconds duration;
    Cancellation cancellation;

    struct State {
        std::coroutine_handle<> handle;
        QTimer* timer = nullptr;
        Cancellation::ListenerId listener = 0;
        bool completed = false;
        bool whole = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const { return cancellation.isCancelled() || duration.count() <= 0; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        state->handle = handle;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        state->timer = timer;
        auto finish = [state = state, cancellation = cancellation](bool whole) {
            if (state->completed)
                return;
            state->completed = true;
            state->whole = whole;
            cancellation.removeListener(state->listener);
            state->timer->deleteLater();
            state->handle.resume();
        };
        QObject::connect(timer, &QTimer::timeout, timer, [finish] { finish(true); });
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration);
        timer->start(ms);
        state->listener = cancellation.addListener([timer, finish] {
            QMetaObject::invokeMethod(timer, [finish] { finish(false); }, Qt::QueuedConnection);
        });
    }

    bool await_resume() const
    {
        if (!state->handle) // never suspended
            return duration.count() <= 0 && !cancellation.isCancelled();
        return state->whole;
    }
};

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::nanoseconds SystemClock::monotonic() const
{
    return hostTime();
}

std::chrono::nanoseconds SystemClock::hostTime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::nanoseconds duration, Cancellation cancellation)
{
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    TimerSleep timer{duration, std::move(cancellation)};
    co_return co_await timer;
}

void SystemClock::sleepBlocking(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace kavo
