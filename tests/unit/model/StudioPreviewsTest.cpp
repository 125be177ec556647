#include "WorkspaceModelFixture.h"

#include "Kavo/platform/StreamError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace kavo::test {

namespace {

CaptureSource displaySource(std::uint32_t id, int width, int height)
{
    return CaptureSource{QStringLiteral("display-%1").arg(id), QStringLiteral("Entire display %1 (includes other visible apps)").arg(id),
                         ContentFilter::forDisplay(id, QRectF(0, 0, width, height)), width, height, {}, {id}};
}

QImage still(QColor colour)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(StudioPreviewSize, AtMost720WideWithTheAspectRatioKept)
{
    struct Case {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {1440, 900, 720, 450},
        {600, 400, 600, 400},
        {3024, 1964, 720, 467},
        {720, 1280, 720, 1280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const StreamConfiguration configuration = Studio::previewConfiguration(c.width, c.height);
        EXPECT_EQ(configuration.width, c.expectedWidth);
        EXPECT_EQ(configuration.height, c.expectedHeight);
        EXPECT_FALSE(configuration.showsCursor);
    }
}

using StudioPreviews = WorkspaceModelTest;

TEST_F(StudioPreviews, ASelectionTakesOneStillOfItsSource)
{
    screen.screenshotImage = still(Qt::green);
    const CaptureSource wide = displaySource(3, 3024, 1964);
    studio().setSources({wide});
    studio().setSelection(wide.id);
    ASSERT_TRUE(spinUntil([&] { return !studio().preview().isNull(); }));
    EXPECT_EQ(studio().preview().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(studio().previewFailed());
    ASSERT_EQ(screen.screenshotRequests.size(), 1);
    EXPECT_EQ(screen.screenshotRequests[0].first, wide.filter);
    EXPECT_EQ(screen.screenshotRequests[0].second.width, 720);
    EXPECT_EQ(screen.screenshotRequests[0].second.height, 467);

    // The same selection again takes no new still and keeps the picture.
    studio().setSelection(wide.id);
    settle();
    EXPECT_EQ(screen.screenshotRequests.size(), 1);
    EXPECT_FALSE(studio().preview().isNull());
}

TEST_F(StudioPreviews, AStillOfASourceNoLongerSelectedIsDropped)
{
    screen.screenshotImage = still(Qt::green);
    const CaptureSource first = displaySource(3, 1920, 1080);
    const CaptureSource second = displaySource(4, 1280, 1024);
    studio().setSources({first, second});
    screen.hold();
    studio().setSelection(first.id);
    ASSERT_TRUE(spinUntil([&] { return screen.screenshotRequests.size() == 1; }));
    studio().setSelection(QString());
    screen.release();
    settle();
    EXPECT_TRUE(studio().preview().isNull());
    EXPECT_FALSE(studio().previewFailed());
}

TEST_F(StudioPreviews, AFailedStillShowsAsFailedUntilTheSelectionChanges)
{
    const CaptureSource first = displaySource(3, 1920, 1080);
    const CaptureSource second = displaySource(4, 1280, 1024);
    studio().setSources({first, second});
    screen.screenshotError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("declined")));
    studio().setSelection(first.id);
    ASSERT_TRUE(spinUntil([&] { return studio().previewFailed(); }));
    EXPECT_TRUE(studio().preview().isNull());
    const QString status = studio().status();

    screen.screenshotError = nullptr;
    screen.screenshotImage = still(Qt::blue);
    screen.hold();
    studio().setSelection(second.id);
    EXPECT_FALSE(studio().previewFailed()) << "a new selection waits for its own still";
    screen.release();
    ASSERT_TRUE(spinUntil([&] { return !studio().preview().isNull(); }));
    EXPECT_FALSE(studio().previewFailed());
    EXPECT_EQ(studio().status(), status) << "a failed still is not shown as a status";
}

TEST_F(StudioPreviews, WhileRecordingASelectionClearsThePreviewAndTakesNoStill)
{
    screen.screenshotImage = still(Qt::green);
    const CaptureSource first = displaySource(3, 1920, 1080);
    const CaptureSource second = displaySource(4, 1280, 1024);
    studio().setSources({first, second});
    studio().setSelection(first.id);
    ASSERT_TRUE(spinUntil([&] { return !studio().preview().isNull(); }));
    studio().setRecording(true);
    studio().setSelection(second.id);
    settle();
    EXPECT_TRUE(studio().preview().isNull());
    EXPECT_EQ(screen.screenshotRequests.size(), 1);
}

// Thumbnails of real files, made by FFmpeg's own test source.
class StudioThumbnails : public WorkspaceModelTest {
protected:
    LocalCapture recording(LocalCapture::Stage stage, const QString& size)
    {
        return encoded(stage, {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-t", "1"});
    }

    // A recording whose video FFmpeg makes from these inputs.
    LocalCapture encoded(LocalCapture::Stage stage, QStringList inputs)
    {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = clock.now();
        capture.stage = stage;
        QDir().mkpath(library.path());
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error"} + inputs
                                                   + QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264",
                                                                 studio().journal().file(capture)});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
        return capture;
    }
};

TEST_F(StudioThumbnails, FitWithin240By160AndAreNeverEnlarged)
{
    struct Case {
        const char* size;
        QSize expected;
    };
    const Case cases[] = {
        {"640x360", QSize(240, 135)},
        {"1280x400", QSize(240, 75)},
        {"200x300", QSize(107, 160)},
        {"160x90", QSize(160, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const LocalCapture capture = recording(LocalCapture::Stage::saved, QString::fromLatin1(c.size));
        runTask(studio().thumbnail(capture));
        ASSERT_TRUE(studio().thumbnails().contains(capture.id));
        EXPECT_EQ(studio().thumbnails()[capture.id].size(), c.expected);
        EXPECT_FALSE(studio().failedThumbnails().contains(capture.id));
    }
}

// Red for 0.4 s, then blue: the picture is the frame shown at half a second.
TEST_F(StudioThumbnails, ShowTheFrameAtHalfASecond)
{
    const LocalCapture capture = encoded(LocalCapture::Stage::saved,
                                         {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=30:d=0.4", "-f", "lavfi", "-i",
                                          "color=c=blue:s=320x240:r=30:d=0.6", "-filter_complex", "[0][1]concat=n=2:v=1"});
    runTask(studio().thumbnail(capture));
    ASSERT_TRUE(studio().thumbnails().contains(capture.id));
    const QColor middle = studio().thumbnails()[capture.id].pixelColor(120, 90);
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 50);
}

TEST_F(StudioThumbnails, OnlyFinishedRecordingsGetOne)
{
    struct Case {
        LocalCapture::Stage stage;
        bool thumbnail;
    };
    const Case cases[] = {
        {LocalCapture::Stage::recording, false}, {LocalCapture::Stage::finalizing, false},
        {LocalCapture::Stage::saved, true},      {LocalCapture::Stage::uploading, true},
        {LocalCapture::Stage::uploaded, true},   {LocalCapture::Stage::interrupted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LocalCapture::rawValue(c.stage).toStdString());
        const LocalCapture capture = recording(c.stage, QStringLiteral("320x240"));
        runTask(studio().thumbnail(capture));
        EXPECT_EQ(studio().thumbnails().contains(capture.id), c.thumbnail);
        EXPECT_FALSE(studio().failedThumbnails().contains(capture.id));
    }
}

TEST_F(StudioThumbnails, AnUnreadableOrMissingVideoShowsAsFailedAndIsTriedAgain)
{
    const LocalCapture capture = recording(LocalCapture::Stage::saved, QStringLiteral("320x240"));
    const QString file = studio().journal().file(capture);
    const QString kept = file + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(file, kept));
    {
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a video");
    }
    runTask(studio().thumbnail(capture));
    EXPECT_FALSE(studio().thumbnails().contains(capture.id));
    EXPECT_TRUE(studio().failedThumbnails().contains(capture.id));

    ASSERT_TRUE(QFile::remove(file));
    runTask(studio().thumbnail(capture));
    EXPECT_TRUE(studio().failedThumbnails().contains(capture.id));

    ASSERT_TRUE(QFile::rename(kept, file));
    runTask(studio().thumbnail(capture));
    EXPECT_TRUE(studio().thumbnails().contains(capture.id));
    EXPECT_FALSE(studio().failedThumbnails().contains(capture.id));

    // Held: the file is not read again (it is gone, and the picture stays).
    ASSERT_TRUE(QFile::remove(file));
    runTask(studio().thumbnail(capture));
    EXPECT_TRUE(studio().thumbnails().contains(capture.id));
    EXPECT_FALSE(studio().failedThumbnails().contains(capture.id));
}

} // namespace kavo::test
