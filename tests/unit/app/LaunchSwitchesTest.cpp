#include "Kavo/app/LaunchSwitches.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(LaunchSwitches, ReadFromTheRawArguments)
{
    struct Case {
        const char* name;
        QStringList arguments;
        bool listSources;
        bool checkPermission;
        std::optional<QString> snapshot;
    };
    const Case cases[] = {
        {"plain launch", {"kavo"}, false, false, std::nullopt},
        {"toolkit switches before it", {"kavo", "-platform", "xcb", "--snapshot", "a.png"}, false, false, "a.png"},
        {"two snapshots: the first", {"kavo", "--snapshot", "a.png", "--snapshot", "b.png"}, false, false, "a.png"},
        {"snapshot as the last argument", {"kavo", "--check-permission", "--snapshot"}, false, true, std::nullopt},
        {"relative path unchanged", {"kavo", "--snapshot", "../shots/x.png"}, false, false, "../shots/x.png"},
        {"listing wins over the others", {"kavo", "--list-sources", "--check-permission", "--snapshot", "a.png"}, true,
         false, std::nullopt},
        {"listing after them", {"kavo", "--check-permission", "--list-sources"}, true, false, std::nullopt},
        {"whole arguments, case-sensitive", {"kavo", "--Check-Permission", "--list-sources=1", "--snapshot=a.png"},
         false, false, std::nullopt},
        {"the program's own name is no switch", {"--check-permission"}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchSwitches read = LaunchSwitches::read(c.arguments);
        EXPECT_EQ(read.listSources, c.listSources);
        EXPECT_EQ(read.checkPermission, c.checkPermission);
        EXPECT_EQ(read.snapshot, c.snapshot);
    }
}

} // namespace
} // namespace kavo
