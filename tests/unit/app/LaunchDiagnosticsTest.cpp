#include "Kavo/app/LaunchDiagnostics.h"

#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/shared/KavoError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(LaunchDiagnostics, ListingTexts)
{
    ShareableContent content;
    content.windows.resize(3);
    content.displays.resize(1);
    EXPECT_EQ(LaunchDiagnostics::listingText(content), QStringLiteral("ok 3 1"));
    EXPECT_EQ(LaunchDiagnostics::listingText(ShareableContent{}), QStringLiteral("ok 0 0"));

    const auto failure = std::make_exception_ptr(Error(QStringLiteral("D"), 7, QStringLiteral("x y")));
    EXPECT_EQ(LaunchDiagnostics::listingText(failure), QStringLiteral("error D 7 x y"));
    const auto refusal = std::make_exception_ptr(KavoError(QStringLiteral("No display")));
    EXPECT_EQ(LaunchDiagnostics::listingText(refusal), QStringLiteral("error Kavo.KavoError 1 No display"));
}

TEST(LaunchDiagnostics, TheListingReplacesAPlantedLinkWithoutFollowingIt)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("precious"));
    const QString path = folder.filePath(QStringLiteral("kavo-list-sources.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(target, path));

    ASSERT_TRUE(LaunchDiagnostics::writeListing(QStringLiteral("ok 2 1"), path));
    EXPECT_EQ(contents(target), "keep me");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // No line end: readers compare the whole file.
    EXPECT_EQ(contents(path), "ok 2 1");

    ASSERT_TRUE(LaunchDiagnostics::writeListing(QStringLiteral("error D 7 x y"), path));
    EXPECT_EQ(contents(path), "error D 7 x y");
    // Nothing of the writes is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST(LaunchDiagnostics, AListingThatCannotBeWrittenLeavesNothing)
{
    EXPECT_FALSE(LaunchDiagnostics::writeListing(QStringLiteral("ok 0 0"), QStringLiteral("/nonexistent-folder/listing")));
}

TEST(LaunchDiagnostics, PermissionLine)
{
    EXPECT_EQ(LaunchDiagnostics::permissionLine(true, QStringLiteral("/opt/kavo/bin")),
              "screen-recording-granted=true bundle=/opt/kavo/bin\n");
    EXPECT_EQ(LaunchDiagnostics::permissionLine(false, QStringLiteral("/opt/kavo/bin")),
              "screen-recording-granted=false bundle=/opt/kavo/bin\n");
    EXPECT_EQ(LaunchDiagnostics::permissionStatus(true), 0);
    EXPECT_EQ(LaunchDiagnostics::permissionStatus(false), 2);
}

} // namespace
} // namespace kavo
