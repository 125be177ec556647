#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/task/SystemClock.h"
#include "fakes/FakeClock.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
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

} // namespace kavo
