#include "fakes/FakeClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace kavo {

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

} // namespace kavo
