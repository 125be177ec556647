#include "Kavo/platform/linux/session/StartupNotification.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(StartupNotification, ReadsTheLaunchTimeAndTakesOnlyIdsAMessageCanCarry)
{
    struct Case {
        const char* id;
        bool wellFormed;
        std::optional<std::uint32_t> launchTime;
    };
    const Case cases[] = {
        {"launcher-1234-host-kavo-0_TIME56789", true, 56789},
        {"xdg-open/2_TIME4294967295", true, 4294967295u},
        {"a_TIME1_TIME2", true, 2},
        {"no-stamp-at-all", true, std::nullopt},
        {"stamp-without-digits_TIME", true, std::nullopt},
        {"stamp-too-large_TIME4294967296", true, std::nullopt},
        {"current-time_TIME0", true, std::nullopt},
        {"digits-then-more_TIME77x", true, 77},
        {"", false, std::nullopt},
        {"with a blank_TIME5", false, 5},
        {"with\"quote", false, std::nullopt},
        {"back\\slash", false, std::nullopt},
        {"new-line\n", false, std::nullopt},
        {"non-ascii-\xc3\xa9", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(StartupNotification::wellFormed(id), c.wellFormed) << c.id;
        EXPECT_EQ(StartupNotification::launchTime(id), c.launchTime) << c.id;
    }
}

} // namespace
} // namespace kavo
