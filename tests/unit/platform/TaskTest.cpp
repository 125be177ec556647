#include "Kavo/platform/CancelledError.h"
#include "Kavo/platform/Spawn.h"
#include "Kavo/platform/SystemClock.h"
#include "fakes/FakeClock.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace kavo {
namespace {

QCoro::Task<int> answerAfter(Clock* clock, std::chrono::milliseconds delay, Cancellation)
{
    co_await clock->sleep(delay);
    co_return 42;
}

QCoro::Task<void> failAfter(Clock* clock, Cancellation)
{
    co_await clock->sleep(1ms);
    throw std::runtime_error("boom");
}

// A task that sleeps until cancelled, then checks its cancellation and so ends with CancelledError.
QCoro::Task<void> sleepUntilCancelled(Clock* clock, bool* wokeWhole, Cancellation cancellation)
{
    *wokeWhole = co_await clock->sleep(1h, cancellation);
    cancellation.check();
}

QCoro::Task<int> awaitResult(TaskHandle<int> handle, std::vector<int>* seen)
{
    const int value = co_await handle.result();
    seen->push_back(value);
    co_return value;
}

} // namespace

TEST(Spawn, BodyRunsOnlyAfterTheCallerReturns)
{
    bool ran = false;
    auto handle = spawn([](bool* flag) -> QCoro::Task<void> {
        *flag = true;
        co_return;
    }, &ran);
    EXPECT_FALSE(ran) << "the body ran before spawn() returned";
    EXPECT_FALSE(handle.isFinished());
    test::runTask(handle.join());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handle.isFinished());
}

TEST(Spawn, ResultServesManyWaitersBeforeAndAfterTheEnd)
{
    test::FakeClock clock;
    auto handle = spawn(&answerAfter, static_cast<Clock*>(&clock), 50ms);
    std::vector<int> seen;
    auto first = awaitResult(handle, &seen);
    auto second = awaitResult(handle, &seen);
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(50ms);
    EXPECT_EQ(test::runTask(std::move(first)), 42);
    EXPECT_EQ(test::runTask(std::move(second)), 42);
    // A waiter that comes after the end gets the same value at once.
    EXPECT_EQ(test::runTask(awaitResult(handle, &seen)), 42);
    test::runTask(handle.join());
    EXPECT_EQ(seen, (std::vector<int>{42, 42, 42}));
}

TEST(Spawn, ErrorReachesEveryWaiterAndJoinSwallowsIt)
{
    test::FakeClock clock;
    auto handle = spawn(&failAfter, static_cast<Clock*>(&clock));
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(1ms);
    test::runTask(handle.join());
    EXPECT_THROW(test::runTask(handle.result()), std::runtime_error);
    EXPECT_THROW(test::runTask(handle.result()), std::runtime_error);
}

TEST(Spawn, CancelEndsASleepAtOnceWithoutErrorAndLeavesWaitersIntact)
{
    for (bool fake : {true, false}) {
        SCOPED_TRACE(fake ? "fake clock" : "system clock");
        test::FakeClock fakeClock;
        Clock* clock = fake ? static_cast<Clock*>(&fakeClock) : &Clock::system();
        bool wokeWhole = true;
        auto handle = spawn(&sleepUntilCancelled, clock, &wokeWhole);
        // A caller suspended on the task while it is cancelled must be resumed, not destroyed.
        bool callerResumed = false;
        auto caller = [](TaskHandle<void> h, bool* resumed) -> QCoro::Task<void> {
            co_await h.join();
            *resumed = true;
        }(handle, &callerResumed);
        test::spinUntil([] { return false; }, 20ms); // let the task reach its sleep
        QElapsedTimer elapsed;
        elapsed.start();
        handle.cancel();
        test::runTask(std::move(caller), 2s);
        EXPECT_LT(elapsed.elapsed(), 1000);
        EXPECT_TRUE(callerResumed);
        EXPECT_FALSE(wokeWhole) << "a cut-short sleep reports false";
        EXPECT_TRUE(handle.isCancelled());
        EXPECT_THROW(test::runTask(handle.result()), CancelledError);
    }
}

TEST(Spawn, CancelBeforeStartStillRunsTheBodyWhichSeesIt)
{
    bool sawCancel = false;
    auto handle = spawn([](bool* saw, Cancellation c) -> QCoro::Task<void> {
        *saw = c.isCancelled();
        co_return;
    }, &sawCancel);
    handle.cancel();
    test::runTask(handle.join());
    EXPECT_TRUE(sawCancel);
}

TEST(Spawn, EmptyHandleIsHarmless)
{
    TaskHandle<int> empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.isFinished());
    empty.cancel();
    test::runTask(empty.join());
}

TEST(SharedResult, WaiterOnAnotherThreadResumesThere)
{
    SharedResult<int> result;
    QThread worker;
    worker.start();
    QThread* resumedOn = nullptr;
    QObject context;
    context.moveToThread(&worker);
    QCoro::Task<void> waiter;
    QMetaObject::invokeMethod(&context, [&] {
        waiter = [](SharedResult<int> r, QThread** on) -> QCoro::Task<void> {
            co_await r.wait();
            *on = QThread::currentThread();
        }(result, &resumedOn);
    }, Qt::BlockingQueuedConnection);
    result.setValue(7);
    ASSERT_TRUE(test::spinUntil([&] { return resumedOn != nullptr; }));
    EXPECT_EQ(resumedOn, &worker);
    result.setValue(8); // a second result is ignored
    EXPECT_EQ(test::runTask(result.wait()), 7);
    worker.quit();
    worker.wait();
}

// A thread without an event loop could only be resumed by whichever thread sets the result:
// awaiting from it is refused at once, while a result already set is still given.
TEST(SharedResult, WaiterOnAThreadWithoutAnEventLoopIsRefusedNotResumedElsewhere)
{
    struct Seen {
        bool refused = false;
        bool finished = false;
        int value = 0;
    };
    const auto awaitOnPlainThread = [](SharedResult<int> result) {
        Seen seen;
        std::thread([&seen, result] {
            auto task = [](SharedResult<int> r, Seen* out) -> QCoro::Task<void> {
                try {
                    out->value = co_await r.wait();
                } catch (const std::logic_error&) {
                    out->refused = true;
                }
                out->finished = true;
            }(result, &seen);
        }).join();
        return seen;
    };

    SharedResult<int> pending;
    const Seen refused = awaitOnPlainThread(pending);
    EXPECT_TRUE(refused.refused);
    EXPECT_TRUE(refused.finished) << "the waiter was left suspended";
    pending.setValue(5); // no waiter is left to resume
    EXPECT_EQ(test::runTask(pending.wait()), 5);

    const Seen ready = awaitOnPlainThread(pending);
    EXPECT_FALSE(ready.refused);
    EXPECT_TRUE(ready.finished);
    EXPECT_EQ(ready.value, 5);
}

TEST(FakeClock, AdvanceWakesSleepsInDeadlineOrderAtTheirOwnTimes)
{
    test::FakeClock clock;
    std::vector<std::pair<int, std::chrono::nanoseconds>> woke;
    auto sleeper = [](test::FakeClock* c, int id, std::chrono::milliseconds d,
                      std::vector<std::pair<int, std::chrono::nanoseconds>>* out) -> QCoro::Task<void> {
        co_await c->sleep(d);
        out->emplace_back(id, c->monotonic());
        if (id == 1) { // a sleep started by a woken task that still falls within the advance
            co_await c->sleep(100ms);
            out->emplace_back(3, c->monotonic());
        }
    };
    const auto start = clock.monotonic();
    auto a = sleeper(&clock, 2, 300ms, &woke);
    auto b = sleeper(&clock, 1, 100ms, &woke);
    clock.advance(300s);
    test::runTask(std::move(a));
    test::runTask(std::move(b));
    ASSERT_EQ(woke.size(), 3u);
    EXPECT_EQ(woke[0], std::make_pair(1, start + 100ms));
    EXPECT_EQ(woke[1], std::make_pair(3, start + 200ms));
    EXPECT_EQ(woke[2], std::make_pair(2, start + 300ms));
    EXPECT_EQ(clock.monotonic(), start + 300s);
}

TEST(FakeClock, WallClockStepsWithoutMovingTheMonotonicClock)
{
    test::FakeClock clock;
    const auto wall = clock.now();
    clock.advance(2s);
    EXPECT_EQ(clock.now(), wall.addSecs(2));
    const auto mono = clock.monotonic();
    clock.setNow(wall.addSecs(-3600));
    EXPECT_EQ(clock.monotonic(), mono);
    clock.advance(1s);
    EXPECT_EQ(clock.now(), wall.addSecs(-3599));
}

TEST(SystemClock, SleepsAboutTheTimeAndHostTimeIsMonotonic)
{
    const auto before = SystemClock::hostTime();
    EXPECT_TRUE(test::runTask(Clock::system().sleep(20ms)));
    const auto after = SystemClock::hostTime();
    EXPECT_GE(after - before, 19ms);
    EXPECT_TRUE(test::runTask(Clock::system().sleep(0ms)));
    Cancellation cancelled = Cancellation::create();
    cancelled.cancel();
    EXPECT_FALSE(test::runTask(Clock::system().sleep(10s, cancelled)));
}

} // namespace kavo
