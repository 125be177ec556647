#include "Kavo/platform/AppInfo.h"

#include <QString>
#include <gtest/gtest.h>

namespace kavo {

TEST(AppInfo, VersionIsDevWithoutABuildVersion)
{
    const QString version = AppInfo::shortVersion();
    if (QStringLiteral(KAVO_VERSION).isEmpty())
        EXPECT_EQ(version, QStringLiteral("dev"));
    else
        EXPECT_EQ(version, QStringLiteral(KAVO_VERSION));
    EXPECT_STREQ(AppInfo::id, "dev.kavo.Kavo");
}

} // namespace kavo
