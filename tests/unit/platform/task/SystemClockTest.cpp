#include "Kavo/platform/task/SystemClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace kavo {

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
