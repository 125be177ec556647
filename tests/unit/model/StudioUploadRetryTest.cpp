#include "ConnectionFixture.h"

#include <QFile>
#include <QProcess>

namespace kavo::test {
namespace {

// A saved recording of this computer's account, while it is paired but not sharing.
class StudioUploadRetryTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        pairByCode();
        runTask(studio().disconnect());
        ASSERT_TRUE(studio().identity);
        capture.id = QUuid::createUuid();
        capture.createdAt = QDateTime::currentDateTimeUtc();
        capture.stage = LocalCapture::Stage::saved;
        capture.durationMs = 2000;
        capture.width = 64;
        capture.height = 64;
        capture.serverOrigin = studio().server();
        capture.deviceId = studio().identity->deviceId;
        studio().journal().save(capture);
        service.clearRequests();
    }

    // A real two-second video where the journal keeps the recording's.
    void writeVideo()
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t", "2", "-pix_fmt",
                      "yuv420p", "-c:v", "libx264", "-f", "mp4", studio().journal().file(capture)});
        ASSERT_TRUE(ffmpeg.waitForFinished(60'000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    }

    void writeBytes(const QByteArray& bytes)
    {
        QFile file(studio().journal().file(capture));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    LocalCapture::Stage storedStage()
    {
        for (const LocalCapture& stored : studio().journal().load())
            if (stored.id == capture.id)
                return stored.stage;
        return LocalCapture::Stage::interrupted;
    }

    QString id() { return capture.id.toString(QUuid::WithoutBraces); }

    void retryToEnd()
    {
        studio().retryUpload(capture);
        ASSERT_TRUE(studio().busy());
        ASSERT_TRUE(studio().uploading());
        ASSERT_TRUE(spinUntil([this] { return !studio().busy(); }, std::chrono::seconds(30)));
    }

    LocalCapture capture;
};

TEST_F(StudioUploadRetryTest, ASavedRecordingIsUploadedAndPublished)
{
    writeVideo();
    retryToEnd();
    EXPECT_EQ(studio().status(), QStringLiteral("Capture recovered. Ask your agent to render and export."));
    EXPECT_EQ(storedStage(), LocalCapture::Stage::uploaded);
    EXPECT_FALSE(studio().uploading());
    EXPECT_FALSE(studio().token);
    EXPECT_FALSE(studio().connected());
    const auto record = service.upload(id());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->published);
    QFile video(studio().journal().file(capture));
    ASSERT_TRUE(video.open(QIODevice::ReadOnly));
    EXPECT_EQ(service.uploadedFile(id()), video.readAll());
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 1);
}

TEST_F(StudioUploadRetryTest, OnlyThisAccountsSavedRecordingsAreOfferedWhileIdle)
{
    EXPECT_TRUE(studio().canRetry(capture));
    struct Case {
        const char* name;
        std::function<void(LocalCapture&)> change;
    };
    const Case cases[] = {
        {"another origin", [](LocalCapture& c) { c.serverOrigin = QStringLiteral("https://other.example"); }},
        {"another device", [](LocalCapture& c) { c.deviceId = QStringLiteral("someone-else"); }},
        {"uploaded", [](LocalCapture& c) { c.stage = LocalCapture::Stage::uploaded; }},
        {"interrupted", [](LocalCapture& c) { c.stage = LocalCapture::Stage::interrupted; }},
        {"recording", [](LocalCapture& c) { c.stage = LocalCapture::Stage::recording; }},
        {"no duration", [](LocalCapture& c) { c.durationMs.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalCapture changed = capture;
        c.change(changed);
        EXPECT_FALSE(studio().canRetry(changed));
        studio().retryUpload(changed);
        EXPECT_FALSE(studio().busy());
    }
    studio().setBusy(true);
    EXPECT_FALSE(studio().canRetry(capture));
    studio().setBusy(false);
    studio().setRecording(true);
    EXPECT_FALSE(studio().canRetry(capture));
    studio().setRecording(false);
    settle();
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
}

TEST_F(StudioUploadRetryTest, AVideoWithoutDurationFailsBeforeAnyUpload)
{
    writeBytes("not a video");
    retryToEnd();
    EXPECT_EQ(studio().status(),
              QStringLiteral("Upload did not finish. Local video saved. Local capture is incomplete. Keep the file for recovery."));
    EXPECT_EQ(storedStage(), LocalCapture::Stage::saved);
    EXPECT_FALSE(studio().uploading());
    EXPECT_FALSE(studio().token);
    EXPECT_FALSE(service.upload(id()));
}

// A saved recording grown one byte past the upload limit is refused by the retry's upload
// before any of it is announced, with the upload's own text, and stays saved for the user.
TEST_F(StudioUploadRetryTest, ARecordingOneByteOverTheLimitIsNotAnnounced)
{
    // A real video that still plays, then zeros past its end up to one byte over the limit.
    writeVideo();
    ASSERT_TRUE(QFile::resize(studio().journal().file(capture), 268'435'457));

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

TEST_F(StudioUploadRetryTest, ACredentialOfAnotherAccountFailsWithTheReconnectText)
{
    writeVideo();
    studio().retryUpload(capture);
    // The account changes before the task's first turn.
    studio().identity->deviceId = QStringLiteral("someone-else");
    ASSERT_TRUE(spinUntil([this] { return !studio().busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(studio().status(), QStringLiteral("Upload did not finish. Local video saved. Reconnect the computer "
                                                "account that created this capture."));
    EXPECT_EQ(storedStage(), LocalCapture::Stage::saved);
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
}

TEST_F(StudioUploadRetryTest, CancelEndsARunningUploadAndKeepsTheRecordingSaved)
{
    // Nothing runs: nothing changes.
    const QString before = studio().status();
    runTask(studio().cancelUpload());
    EXPECT_EQ(studio().status(), before);

    writeVideo();
    // The chunk's reply is lost: the upload waits to send it again when it is cancelled.
    service::ScriptedAnswer lost;
    lost.dropConnection = true;
    service.script(QStringLiteral("desktop-upload/*/chunk"), lost);
    const int idle = clock.sleepers();
    studio().retryUpload(capture);
    ASSERT_TRUE(spinUntil([&] { return clock.sleepers() > idle; }));
    EXPECT_EQ(storedStage(), LocalCapture::Stage::uploading);
    runTask(studio().cancelUpload());

    EXPECT_EQ(studio().status(), Studio::uploadCanceledMessage);
    EXPECT_EQ(storedStage(), LocalCapture::Stage::saved);
    EXPECT_FALSE(studio().busy());
    EXPECT_FALSE(studio().uploading());
    EXPECT_FALSE(studio().token);
    EXPECT_TRUE(studio().retryTask.isFinished());
    EXPECT_TRUE(service.requests(QStringLiteral("desktop-upload/") + id() + QStringLiteral("/complete")).isEmpty());

    // A later retry resumes and finishes.
    service.clearScripts();
    retryToEnd();
    EXPECT_EQ(storedStage(), LocalCapture::Stage::uploaded);
}

TEST_F(StudioUploadRetryTest, CancelWhileAChunkIsInFlightEndsCleanly)
{
    writeVideo();
    // The service holds its answer to the first chunk: the cancel comes while it is in flight.
    service.script(QStringLiteral("desktop-upload/*/chunk"), delayed(std::chrono::milliseconds(1500)));
    const QString chunks = QStringLiteral("desktop-upload/") + id() + QStringLiteral("/chunk");
    studio().retryUpload(capture);
    ASSERT_TRUE(spinUntil([&] { return !service.requests(chunks).isEmpty(); }));
    runTask(studio().cancelUpload());
    EXPECT_EQ(studio().status(), Studio::uploadCanceledMessage);
    EXPECT_EQ(storedStage(), LocalCapture::Stage::saved);

    // The held answer comes and goes; the process lives on and a later retry finishes.
    service.clearScripts();
    retryToEnd();
    EXPECT_EQ(storedStage(), LocalCapture::Stage::uploaded);
}

} // namespace
} // namespace kavo::test
