// The agent records the Qt fixture's window on the test desktop through the real command loop
// and capture; the stop uploads the video to the service stand-in over real HTTP, which must
// then hold exactly the bytes of the library's file. The agent also lists and selects sources.
#include "AgentDesktopTest.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/control/AccessibilityOutline.h"
#include "support/Mp4Probe.h"

#include <QFile>
#include <QImage>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;
using service::CommandReply;

constexpr qint64 chunkLimit = 4 * 1024 * 1024;

class AgentRecordingDesktopTest : public AgentDesktopTest {
protected:
    void SetUp() override
    {
        AgentDesktopTest::SetUp();
        const QString id = QStringLiteral("window-%1").arg(desktop.fixture().window());
        // The window is listed once the window manager has mapped it.
        ASSERT_TRUE(spinUntil([&] {
            runTask(studio->refresh());
            studio->setSelection(id);
            return studio->selectedSource().has_value();
        }, 30s));
        share(*studio->selectedSource());
    }

    std::optional<LocalCapture> manifest(const QUuid& id) const
    {
        for (const LocalCapture& capture : studio->journal().load()) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }

    static QImage stillOf(const CommandReply& reply)
    {
        const QString base64 = reply.value().toObject().value("body").toObject().value("$bytes").toString();
        return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
    }

    std::optional<QRectF> windowFrame() { return AccessibilityOutline::bounds(desktop.windows(), desktop.fixture().window()); }
};

TEST_F(AgentRecordingDesktopTest, EachPresetRecordsTheWindowAndTheServiceHoldsTheVideoByteForByte)
{
    const std::optional<QRectF> original = windowFrame();
    ASSERT_TRUE(original);
    const CaptureSource source = *studio->selectedSource();

    // Before any recording the still is a live picture of the window at its listed size.
    const CommandReply live = reply(QStringLiteral("screenshot"));
    ASSERT_FALSE(live.isError()) << standardError.constData();
    EXPECT_EQ(stillOf(live).size(), QSize(source.width, source.height));

    const QString presets[] = {QString(), QStringLiteral("1280x720"), QStringLiteral("1440x900"),
                               QStringLiteral("1920x1080")};
    for (const QString& preset : presets) {
        SCOPED_TRACE(preset.isEmpty() ? "no preset" : preset.toStdString());
        const QUuid id = QUuid::createUuid();
        const QString lower = LocalCapture::lowerText(id);
        QJsonObject options {{"captureId", lower}};
        if (!preset.isEmpty())
            options.insert("windowSize", preset);

        const CommandReply started = reply(QStringLiteral("startRecording"), QJsonArray {options});
        ASSERT_FALSE(started.isError()) << standardError.constData();
        ASSERT_TRUE(studio->recording());
        EXPECT_EQ(started.meta().contains("desktopWindow"), !preset.isEmpty());
        if (!preset.isEmpty()) {
            // The window is recorded at the size the report gives.
            const QJsonObject report = started.meta().value("desktopWindow").toObject();
            EXPECT_EQ(report.value("requested").toString(), preset);
            EXPECT_TRUE(report.value("resized").toBool());
            EXPECT_EQ(windowFrame()->size(), QSizeF(report.value("width").toInt(), report.value("height").toInt()));
        }
        ASSERT_TRUE(spinUntil([&] { return studio->capture().elapsedMs().value_or(0) >= 1000; }, 30s));

        service.clearRequests();
        const CommandReply stopped = reply(QStringLiteral("stopRecording"));
        ASSERT_FALSE(stopped.isError()) << standardError.constData();
        EXPECT_EQ(stopped.value().toObject().value("captureId").toString(), lower);
        ASSERT_TRUE(spinUntil([&] { return manifest(id) && manifest(id)->stage == LocalCapture::Stage::uploaded; }));
        EXPECT_EQ(studio->status(), QStringLiteral("Uploaded. Ask your agent to render and export."));
        // The window is back where the user had it.
        EXPECT_EQ(windowFrame(), original);

        const QString file = studio->journal().file(*manifest(id));
        QFile video(file);
        ASSERT_TRUE(video.open(QIODevice::ReadOnly));
        const QByteArray bytes = video.readAll();
        const QByteArray held = service.uploadedFile(lower);
        ASSERT_EQ(held.size(), bytes.size());
        EXPECT_TRUE(held == bytes);

        // Sent one after another at the offsets the service gave, none above 4 MiB.
        qint64 offset = 0;
        for (const service::LoggedRequest& chunk : service.requests(QStringLiteral("desktop-upload/%1/chunk").arg(lower))) {
            EXPECT_EQ(chunk.header("X-Kavo-Offset"), QByteArray::number(offset));
            EXPECT_LE(chunk.body.size(), chunkLimit);
            offset += chunk.body.size();
        }
        EXPECT_EQ(offset, bytes.size());

        const Mp4Probe probe = Mp4Probe::read(file);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.codec, QStringLiteral("h264"));
        EXPECT_GE(probe.frameCount, 1);
        EXPECT_GE(probe.duration, 0.9);
        const QJsonObject media = service.upload(lower)->media;
        EXPECT_EQ(media.value("width").toInt(), probe.width);
        EXPECT_EQ(media.value("height").toInt(), probe.height);
        EXPECT_GE(media.value("durationMs").toInteger(), 900);

        // With the video waiting, the still is its first frame.
        const CommandReply preview = reply(QStringLiteral("screenshot"));
        ASSERT_FALSE(preview.isError()) << standardError.constData();
        EXPECT_EQ(stillOf(preview).size(), QSize(probe.width, probe.height));

        ASSERT_FALSE(reply(QStringLiteral("dispose")).isError());
        ASSERT_TRUE(spinUntil([&] { return !studio->current; }));
        EXPECT_EQ(manifest(id)->stage, LocalCapture::Stage::uploaded);
    }
    EXPECT_TRUE(studio->connected());
}

TEST_F(AgentRecordingDesktopTest, TheAgentListsTheDesktopsSourcesAndSelectsByIdOrTitleWord)
{
    const QString window = QStringLiteral("window-%1").arg(desktop.fixture().window());
    const QJsonArray items = reply(QStringLiteral("listSources")).value().toObject().value("sources").toArray();
    QString display;
    bool windowSeen = false;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (item.value("id").toString() == window) {
            windowSeen = true;
            EXPECT_EQ(item.value("kind").toString(), "window");
            EXPECT_TRUE(item.value("selected").toBool());
            EXPECT_TRUE(display.isEmpty()); // windows come before displays
        } else if (item.value("kind").toString() == QLatin1String("display")) {
            display = item.value("id").toString();
            EXPECT_EQ(QSize(item.value("width").toInt(), item.value("height").toInt()), QSize(1920, 1080));
        }
    }
    ASSERT_TRUE(windowSeen);
    ASSERT_FALSE(display.isEmpty());

    const QJsonObject byId = reply(QStringLiteral("selectSource"), {QJsonObject {{"sourceId", display}}}).value().toObject();
    EXPECT_EQ(byId.value("selected").toString(), display);
    EXPECT_EQ(studio->selection(), display);
    const QJsonObject byTitle =
        reply(QStringLiteral("selectSource"), {QJsonObject {{"sourceId", "KAVO FIXTURE"}}}).value().toObject();
    EXPECT_EQ(byTitle.value("selected").toString(), window);
    EXPECT_EQ(studio->selection(), window);
    EXPECT_TRUE(studio->connected());
}

} // namespace
} // namespace kavo::test
