// The shots scripts/screenshots writes: a dark desktop changes nothing of Kavo's windows, and
// scale 2 is the same layout at twice the pixels. Runs when the script names the folder.
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace kavo {
namespace {

QDir shots()
{
    return QDir(qEnvironmentVariable("KAVO_SCREENSHOTS"));
}

TEST(ScreenshotTwinsTest, EveryDarkShotEqualsItsLightTwin)
{
    if (!qEnvironmentVariableIsSet("KAVO_SCREENSHOTS"))
        GTEST_SKIP() << "scripts/screenshots runs this";
    const QStringList dark = shots().entryList({QStringLiteral("*-dark.png")}, QDir::Files);
    ASSERT_FALSE(dark.isEmpty());
    for (const QString& name : dark) {
        QString light = name;
        light.replace(QStringLiteral("-dark.png"), QStringLiteral("-light.png"));
        const QImage darkShot(shots().filePath(name));
        const QImage lightShot(shots().filePath(light));
        ASSERT_FALSE(lightShot.isNull()) << qPrintable(light);
        EXPECT_TRUE(darkShot.convertToFormat(QImage::Format_ARGB32) == lightShot.convertToFormat(QImage::Format_ARGB32))
            << qPrintable(name);
    }
}

TEST(ScreenshotTwinsTest, ScaleTwoIsTheSameLayoutAtTwiceThePixels)
{
    if (!qEnvironmentVariableIsSet("KAVO_SCREENSHOTS"))
        GTEST_SKIP() << "scripts/screenshots runs this";
    const QStringList doubled = shots().entryList({QStringLiteral("*-2x-light.png")}, QDir::Files);
    ASSERT_FALSE(doubled.isEmpty());
    for (const QString& name : doubled) {
        QString single = name;
        single.replace(QStringLiteral("-2x-"), QStringLiteral("-1x-"));
        const QImage big(shots().filePath(name));
        const QImage small(shots().filePath(single));
        ASSERT_FALSE(small.isNull()) << qPrintable(single);
        EXPECT_EQ(big.size(), small.size() * 2) << qPrintable(name);
    }
}

} // namespace
} // namespace kavo
