#include "Kavo/ui/main/CaptureIndicator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

} // namespace

TEST(CaptureIndicator, RunningTimeCountsWholeSecondsFromTheFirstFrame)
{
    struct Case {
        const char* what;
        std::optional<nanoseconds> started;
        nanoseconds now;
        const char* text;
    };
    const nanoseconds start = 1'000s;
    const Case cases[] = {
        {"before the first frame", std::nullopt, 5'000s, "0:00"},
        {"the first frame now", start, start, "0:00"},
        {"a start point after now", start, start - 3s, "0:00"},
        {"just under a second", start, start + 999ms, "0:00"},
        {"59.9 s", start, start + 59'900ms, "0:59"},
        {"65 s", start, start + 65s, "1:05"},
        {"an hour is not an hour column", start, start + 3'600s, "60:00"},
        {"62 min 5 s", start, start + 3'725s, "62:05"},
        {"minutes uncapped", start, start + 100h, "6000:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureIndicator::runningTime(c.started, c.now), QString::fromLatin1(c.text)) << c.what;
}

TEST(CaptureIndicator, TheNextTickFallsJustPastTheNextWholeSecond)
{
    struct Case {
        const char* what;
        std::optional<nanoseconds> started;
        nanoseconds now;
        std::chrono::milliseconds wait;
    };
    const nanoseconds start = 1'000s;
    const Case cases[] = {
        {"before the first frame", std::nullopt, 5'000s, 1'000ms},
        {"a start point after now", start, start - 300ms, 1'000ms},
        {"the first frame now", start, start, 1'005ms},
        {"30 ms before the fifth second", start, start + 4'970ms, 35ms},
        {"just past a second", start, start + 5'001ms, 1'004ms},
        {"part of a millisecond before a second", start, start + 1s - 100us, 6ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureIndicator::untilNextSecond(c.started, c.now), c.wait) << c.what;
}

} // namespace kavo::test
