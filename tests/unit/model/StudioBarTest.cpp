#include "ModelFixture.h"

#include "Kavo/platform/StreamError.h"

#include "support/RunTask.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace kavo::test {

class StudioBarSnapshot : public ModelTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        screen.content.displays = {ShareableDisplay{11, QRectF(primary.right() + 1, 0, 640, 480)},
                                   ShareableDisplay{22, QRectF(primary)}};
        screen.screenshotImage = QImage(primary.size(), QImage::Format_RGB32);
        screen.screenshotImage.fill(Qt::darkCyan);
    }

    QString path() const { return folder.filePath(QStringLiteral("bar.png")); }

    QTemporaryDir folder;
};

TEST_F(StudioBarSnapshot, AHiddenBarGivesNoFile)
{
    studio().setShowHUD(false);
    runTask(studio().snapshotBar(path()));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(screen.screenshotRequests.isEmpty());
}

TEST_F(StudioBarSnapshot, TheBarIsCapturableOnlyForTheScreenshotOfThePrimaryDisplay)
{
    studio().showBar();
    runTask(studio().snapshotBar(path()));
    ASSERT_EQ(screen.screenshotRequests.size(), 1);
    const auto& [filter, configuration] = screen.screenshotRequests.first();
    EXPECT_EQ(filter.displayID, 22u);
    const QSize primary = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(QSize(configuration.width, configuration.height), primary) << "a scale of 1 takes the point size";
    EXPECT_FALSE(configuration.showsCursor);
    EXPECT_EQ(bar->calls.mid(bar->calls.indexOf(QStringLiteral("sharing on"))),
              (QStringList{QStringLiteral("sharing on"), QStringLiteral("sharing off")}));
    EXPECT_FALSE(bar->sharing);
    EXPECT_EQ(QImage(path()).size(), primary);
}

TEST_F(StudioBarSnapshot, FailuresEndQuietlyAndNeverLeaveTheBarCapturable)
{
    studio().showBar();
    screen.screenshotError = std::make_exception_ptr(StreamError(StreamError::failedToStart, QStringLiteral("no")));
    runTask(studio().snapshotBar(path()));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(bar->sharing);

    screen.screenshotError = nullptr;
    const QString missing = folder.filePath(QStringLiteral("no/such/folder/bar.png"));
    runTask(studio().snapshotBar(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(bar->sharing);

    screen.content.displays.clear();
    const qsizetype before = screen.screenshotRequests.size();
    runTask(studio().snapshotBar(path()));
    EXPECT_EQ(screen.screenshotRequests.size(), before) << "no display: nothing to take";
    EXPECT_FALSE(bar->sharing);
}

} // namespace kavo::test
