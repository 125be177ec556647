// The refusals of the agent's stop and still that need a recording or a still to go wrong:
// a file outside the upload limit, a stop with no recording left to upload as, and a still
// that yields no picture.
#include "AgentCommandFixture.h"

#include <QFile>
#include <QImage>

namespace kavo::test {
namespace {

using service::CommandReply;

constexpr qint64 uploadLimit = 268'435'456;

class StudioAgentCommandsRefusals : public AgentCommandTest {
protected:
    QString uploadPath(const QUuid& id, const char* step) const
    {
        return QStringLiteral("desktop-upload/") + LocalCapture::lowerText(id) + QLatin1Char('/') + QLatin1String(step);
    }
};

// A stop after a finished recording hands back the same file, so its size can be set between
// the two: zero and one byte over the limit are refused before anything is sent, the limit
// itself is uploaded whole.
TEST_F(StudioAgentCommandsRefusals, OnlyAFileOfOneByteUpToTheUploadLimitIsSent)
{
    share();
    const QUuid id = QUuid::createUuid();
    ASSERT_FALSE(carry(QStringLiteral("startRecording"), {QJsonObject {{"captureId", LocalCapture::lowerText(id)}}})
                     .isError()) << standardError.toStdString();
    ASSERT_FALSE(carry(QStringLiteral("dispose")).isError());
    ASSERT_TRUE(spinUntil([&] { return !studio().current; }));
    ASSERT_EQ(onDisk(id)->stage, LocalCapture::Stage::saved);
    const QString file = studio().journal().file(*onDisk(id));

    const struct {
        qint64 size;
        bool sent;
    } cases[] = {{0, false}, {uploadLimit + 1, false}, {uploadLimit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        if (!studio().connected())
            share();
        studio().current = *onDisk(id);
        ASSERT_TRUE(QFile::resize(file, c.size)); // grown sparse: only the size matters here
        service.clearRequests();

        const CommandReply stopped = carry(QStringLiteral("stopRecording"));
        if (!c.sent) {
            EXPECT_EQ(stopped.error(), "local_browser_action_failed");
            ASSERT_TRUE(ended());
            EXPECT_EQ(studio().status(), QStringLiteral("Capture exceeds upload limit. Local file saved."));
            EXPECT_TRUE(service.requests(uploadPath(id, "begin")).isEmpty());
            EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::saved);
            EXPECT_FALSE(studio().uploading());
            continue;
        }
        ASSERT_FALSE(stopped.isError()) << standardError.toStdString();
        EXPECT_TRUE(spinUntil([&] { return onDisk(id)->stage == LocalCapture::Stage::uploaded; }));
        EXPECT_EQ(service.requests(uploadPath(id, "chunk")).size(), 64);
        const auto record = service.upload(LocalCapture::lowerText(id));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->bytes, uploadLimit);
        EXPECT_TRUE(record->completed);
        QFile video(file);
        ASSERT_TRUE(video.open(QIODevice::ReadOnly));
        EXPECT_TRUE(service.uploadedFile(LocalCapture::lowerText(id)) == video.readAll());
    }
}

TEST_F(StudioAgentCommandsRefusals, AStopAfterTheDisposeOfADeliveredRecordingHasNoIdentityToUploadAs)
{
    share();
    ASSERT_FALSE(carry(QStringLiteral("startRecording")).isError()) << standardError.toStdString();
    const QUuid id = studio().current->id;
    ASSERT_FALSE(carry(QStringLiteral("stopRecording")).isError());
    ASSERT_FALSE(carry(QStringLiteral("dispose")).isError());
    ASSERT_TRUE(spinUntil([&] { return !studio().current; }));
    ASSERT_EQ(onDisk(id)->stage, LocalCapture::Stage::uploaded);
    service.clearRequests();

    EXPECT_EQ(carry(QStringLiteral("stopRecording")).error(), "local_browser_action_failed");
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), QStringLiteral("Capture identity unavailable"));
    EXPECT_TRUE(standardError.contains("kavo command stopRecording failed: Capture identity unavailable"))
        << standardError.toStdString();
    EXPECT_FALSE(studio().uploading());
    EXPECT_TRUE(service.requests(uploadPath(id, "begin")).isEmpty());
    EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::uploaded);
}

TEST_F(StudioAgentCommandsRefusals, AStillThatYieldsNoPictureIsRefusedWithItsBranchsText)
{
    QTemporaryDir folder;
    const QString notVideo = folder.filePath(QStringLiteral("Kavo-NOTVIDEO.mp4"));
    QFile garbage(notVideo);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    const struct {
        const char* name;
        std::optional<QString> saved;
        QString text;
    } cases[] = {
        {"live: the capture service gives a null picture", std::nullopt, QStringLiteral("Screenshot unavailable")},
        {"saved: the file holds no video", notVideo, QStringLiteral("Preview unavailable")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pairByCode();
        studio().setAllowControl(true);
        studio().setSaved(c.saved);
        screen.screenshotImage = QImage();
        const qsizetype stills = screen.screenshotRequests.size();
        EXPECT_EQ(carry(QStringLiteral("screenshot")).error(), "local_browser_action_failed");
        ASSERT_TRUE(ended());
        EXPECT_EQ(studio().status(), c.text);
        EXPECT_TRUE(standardError.contains("kavo command screenshot failed: " + c.text.toUtf8()));
        EXPECT_EQ(screen.screenshotRequests.size(), stills + (c.saved ? 0 : 1));
    }
}

} // namespace
} // namespace kavo::test
