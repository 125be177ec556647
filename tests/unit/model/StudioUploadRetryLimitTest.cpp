#include "ConnectionFixture.h"

#include <QFile>
#include <QProcess>

namespace kavo::test {
namespace {

// A saved recording grown one byte past the upload limit is refused by the retry's upload
// before any of it is announced, with the upload's own text, and stays saved for the user.
class StudioUploadRetryLimitTest : public ConnectionTest {};

TEST_F(StudioUploadRetryLimitTest, ARecordingOneByteOverTheLimitIsNotAnnounced)
{
    pairByCode();
    runTask(studio().disconnect());
    ASSERT_TRUE(studio().identity);
    LocalCapture capture;
    capture.id = QUuid::createUuid();
    capture.createdAt = QDateTime::currentDateTimeUtc();
    capture.stage = LocalCapture::Stage::saved;
    capture.durationMs = 1000;
    capture.width = 64;
    capture.height = 64;
    capture.serverOrigin = studio().server();
    capture.deviceId = studio().identity->deviceId;
    studio().journal().save(capture);

    // A real video that still plays, then zeros past its end up to one byte over the limit.
    const QString file = studio().journal().file(capture);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t",
                                            "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "mp4", file});
    ASSERT_TRUE(ffmpeg.waitForFinished(60'000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::resize(file, 268'435'457));
    service.clearRequests();

    studio().retryUpload(capture);
    ASSERT_TRUE(spinUntil([this] { return !studio().busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(studio().status(),
              QStringLiteral("Upload did not finish. Local video saved. Capture exceeds upload limit. Local video saved."));
    EXPECT_EQ(requestCount(QStringLiteral("desktop-upload/%1/begin").arg(LocalCapture::lowerText(capture.id))), 0);
    EXPECT_FALSE(studio().uploading());
    const QList<LocalCapture> stored = studio().journal().load();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().stage, LocalCapture::Stage::saved);
}

} // namespace
} // namespace kavo::test
