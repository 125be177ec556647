#include "AgentCommandFixture.h"

#include "unit/capture/CaptureFixture.h"

#include "Kavo/control/DesktopControl.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAgentDesktop.h"
#include "fakes/FakeEventPoster.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeWindowControl.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace kavo::test {

using service::CommandReply;

namespace {

const QString approveFirst = QStringLiteral("Approve a new recording in Kavo first.");
const QString alreadyExists = QStringLiteral("This capture already exists locally. It will not be overwritten.");
const QString didNotStart = QStringLiteral("Recording did not start. Check screen recording permission.");

} // namespace

// The agent's capture commands over the stand-in, recording window 7 (800 × 600, process 42)
// with the real writer on fake streams that deliver one frame each.
class StudioAgentCommands : public AgentCommandTest {
protected:
    void SetUp() override
    {
        AgentCommandTest::SetUp();
        window.id = QStringLiteral("window-7");
        window.title = QStringLiteral("Editor — notes");
        window.windowIDs = {7};
        window.width = 800;
        window.height = 600;
        window.filter = ContentFilter::forWindow(7, QRectF(10, 20, 800, 600));
        screen.content.windows = {ShareableWindow {7, QStringLiteral("Editor — notes"), std::nullopt,
                                                   QRectF(10, 20, 800, 600), true}};
        controls.processOfWindow[7] = 42;
        display = CaptureSource {QStringLiteral("display-1"), QStringLiteral("Display 1"),
                                 ContentFilter::forDisplay(1, QRectF(0, 0, 64, 36)), 64, 36, {}, {1}};
    }

    // Paired, the window shared and the recording approved; the agent does not operate it.
    void share()
    {
        pairByCode();
        studio().setSources({window, display});
        studio().setSelection(recordWindow ? window.id : display.id);
        studio().setConsent(true);
    }

    static QJsonArray with(const QJsonObject& options) { return QJsonArray {options}; }

    CaptureSource window;
    CaptureSource display;
    bool recordWindow = false;
};

TEST_F(StudioAgentCommands, EachWindowSizeIsAppliedForTheRecordingAndDisposeKeepsItSaved)
{
    share();
    const QString presets[] = {QString(), QStringLiteral("1280x720"), QStringLiteral("1440x900"),
                               QStringLiteral("1920x1080"), QStringLiteral("800x600")};
    for (const QString& preset : presets) {
        SCOPED_TRACE(preset.toStdString());
        const QSizeF size = WindowSizing::presets().value(preset);
        WindowResize undo;
        undo.windowID = 7;
        undo.original = QRectF(10, 20, 800, 600);
        desktop.outcome = {WindowSizing::Report {preset, int(size.width()), int(size.height()), true, std::nullopt,
                                                 std::nullopt},
                           undo};
        const int restores = int(desktop.restores.size());
        studio().setConsent(true);
        const QUuid id = QUuid::createUuid();
        QJsonObject options {{"captureId", LocalCapture::lowerText(id)}};
        if (!preset.isEmpty())
            options.insert("windowSize", preset);

        const CommandReply started = carry(QStringLiteral("startRecording"), with(options));
        ASSERT_FALSE(started.isError()) << standardError.toStdString();
        EXPECT_TRUE(started.value().isNull());
        EXPECT_EQ(started.meta().contains("desktopWindow"), size.isValid());
        if (size.isValid())
            EXPECT_EQ(started.meta().value("desktopWindow").toObject().value("requested").toString(), preset);
        EXPECT_TRUE(studio().recording());
        EXPECT_EQ(studio().status(), QStringLiteral("Recording Display 1"));
        EXPECT_TRUE(studio().capture().showsCursor()); // nobody operates the source: the pointer is drawn
        ASSERT_TRUE(onDisk(id));
        EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::recording);
        EXPECT_EQ(onDisk(id)->serverOrigin, studio().server());
        EXPECT_EQ(onDisk(id)->deviceId, device());

        // A second start while this one is current is refused; so the check goes last.
        const CommandReply disposed = carry(QStringLiteral("dispose"));
        EXPECT_TRUE(disposed.value().isNull());
        ASSERT_TRUE(spinUntil([&] { return !studio().current; }));
        EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::saved);
        EXPECT_TRUE(QFile::exists(studio().journal().file(*onDisk(id))));
        EXPECT_EQ(int(desktop.restores.size()), restores);
        EXPECT_FALSE(studio().recording());
        EXPECT_EQ(studio().status(),
                  QStringLiteral("Capture delivered. Still shared with your agent; press Stop sharing when you are done."));
    }
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioAgentCommands, AStoppedRecordingIsUploadedAndTheStillIsItsFirstFrame)
{
    share();
    ASSERT_FALSE(carry(QStringLiteral("startRecording")).isError());
    const QUuid id = studio().current->id;
    EXPECT_FALSE(onDisk(id)->serverOrigin); // a fresh id carries no retry identity
    EXPECT_EQ(carry(QStringLiteral("startRecording")).error(), "local_browser_action_failed");
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), approveFirst);
    EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::saved); // the teardown finalized it

    share();
    studio().current = *onDisk(id);
    const CommandReply stopped = carry(QStringLiteral("stopRecording"));
    ASSERT_FALSE(stopped.isError()) << standardError.toStdString();
    EXPECT_EQ(stopped.value().toObject(),
              (QJsonObject {{"body", "desktop_upload"}, {"captureId", LocalCapture::lowerText(id)},
                            {"contentType", "video/mp4"}, {"redactionPassed", false}}));
    EXPECT_TRUE(spinUntil([&] { return onDisk(id)->stage == LocalCapture::Stage::uploaded; }));
    EXPECT_EQ(studio().status(), QStringLiteral("Uploaded. Ask your agent to render and export."));
    EXPECT_FALSE(studio().uploading());
    EXPECT_TRUE(studio().current); // kept until dispose
    ASSERT_TRUE(studio().saved());

    // With a finished video waiting, the still is its first frame, at the recorded size.
    studio().setAllowControl(true);
    const qsizetype stills = screen.screenshotRequests.size();
    const CommandReply still = carry(QStringLiteral("screenshot"));
    ASSERT_FALSE(still.isError()) << studio().status().toStdString();
    const QImage frame = QImage::fromData(
        QByteArray::fromBase64(still.value().toObject().value("body").toObject().value("$bytes").toString().toLatin1()),
        "PNG");
    EXPECT_EQ(frame.size(), QSize(studio().capture().width(), studio().capture().height()));
    EXPECT_EQ(screen.screenshotRequests.size(), stills);
}

TEST_F(StudioAgentCommands, ATakenIdIsRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* name;
        bool manifest;
        bool video;
    } cases[] = {{"manifest", true, false}, {"orphan video", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalCapture taken;
        taken.id = QUuid::createUuid();
        taken.createdAt = clock.now();
        taken.stage = LocalCapture::Stage::uploaded;
        if (c.manifest)
            studio().journal().save(taken);
        if (c.video) {
            QFile video(studio().journal().file(taken));
            ASSERT_TRUE(video.open(QIODevice::WriteOnly));
            video.write("mp4");
        }
        share();
        const int streams = int(screen.streams.size());
        EXPECT_EQ(carry(QStringLiteral("startRecording"), with({{"captureId", LocalCapture::upperText(taken.id)}})).error(),
                  "local_browser_action_failed");
        ASSERT_TRUE(ended());
        EXPECT_EQ(studio().status(), alreadyExists);
        EXPECT_EQ(int(screen.streams.size()), streams);
        EXPECT_FALSE(studio().current);
        EXPECT_EQ(onDisk(taken.id).has_value(), c.manifest);
    }
}

TEST_F(StudioAgentCommands, TheLimitEndsARecordingAfterFiveMinutesUnlessDisposed)
{
    share();
    ASSERT_FALSE(carry(QStringLiteral("startRecording")).isError());
    ASSERT_FALSE(carry(QStringLiteral("dispose")).isError());
    ASSERT_TRUE(spinUntil([&] { return !studio().current; }));
    clock.advance(std::chrono::seconds(301));
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(studio().connected());

    studio().setConsent(true);
    ASSERT_FALSE(carry(QStringLiteral("startRecording")).isError());
    const QUuid id = studio().current->id;
    clock.advance(std::chrono::seconds(299));
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(studio().connected());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), QStringLiteral("Five-minute limit reached. Local capture saved."));
    EXPECT_EQ(onDisk(id)->stage, LocalCapture::Stage::saved);
}

TEST_F(StudioAgentCommands, ATeardownBeforeTheCaptureRunsLeavesNoCaptureRunning)
{
    // While the listing after the resize, or the one the capture start makes, is held, the
    // connection ends; its teardown finds nothing to stop.
    const struct {
        const char* name;
        QJsonObject options;
    } cases[] = {{"during the start", {}}, {"during the start, with a preset", {{"windowSize", "1280x720"}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recordWindow = true;
        share();
        WindowResize undo;
        undo.windowID = 7;
        undo.original = QRectF(10, 20, 800, 600);
        desktop.outcome = {WindowSizing::Report {"1280x720", 1280, 720, true, std::nullopt, std::nullopt}, undo};
        const int restores = int(desktop.restores.size());
        const int listings = int(screen.contentRequests.size());
        screen.hold();
        service.enqueue(QStringLiteral("startRecording"), with(c.options), device(), {});
        ASSERT_TRUE(spinUntil([&] { return int(screen.contentRequests.size()) > listings; }));
        const QUuid id = studio().current->id;
        auto teardown = launch(studio().disconnect());
        ASSERT_TRUE(spinUntil([&] { return !studio().connected(); }));
        screen.release();
        ASSERT_TRUE(spinUntil([&] {
            firstFrameWait();
            return teardown.done() && studio().loop.isFinished();
        }));
        EXPECT_FALSE(studio().capture().stream());
        EXPECT_FALSE(studio().recording());
        EXPECT_NE(onDisk(id)->stage, LocalCapture::Stage::recording);
        EXPECT_EQ(int(desktop.restores.size()), restores);
    }
}

TEST_F(StudioAgentCommands, AStopDuringTheFirstFrameWaitFailsAsAStartThatDidNotBegin)
{
    share();
    framesDelivered = false;
    const QString id = service.enqueue(QStringLiteral("startRecording"), {}, device(), {});
    ASSERT_TRUE(spinUntil([&] { return studio().capture().stream() != nullptr; }));
    auto stopping = launch(studio().capture().stop());
    ASSERT_TRUE(spinUntil([&] {
        firstFrameWait();
        return !service.replies(id).isEmpty();
    }));
    EXPECT_EQ(service.replies(id).first().error(), "local_browser_action_failed");
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), didNotStart);
    EXPECT_TRUE(standardError.contains("kavo command startRecording failed: " + didNotStart.toUtf8()));
    EXPECT_FALSE(standardError.contains("cancelled"));
    spinUntil([&] { return stopping.done(); });
}

TEST_F(StudioAgentCommands, SourcesAreListedAndSelectedByIdOrTitle)
{
    screen.content.windows.append(ShareableWindow {9, QStringLiteral("Browser — docs"), std::nullopt,
                                                   QRectF(0, 0, 1024, 768), true});
    pairByCode();
    studio().setSelection(QString());
    const QJsonObject listed = carry(QStringLiteral("listSources")).value().toObject();
    const QJsonArray items = listed.value("sources").toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(listed.value("selected").isNull() || listed.value("selected").isString());
    for (const QJsonValue& item : items) {
        const QJsonObject source = item.toObject();
        EXPECT_EQ(source.value("kind").toString(),
                  source.value("id").toString().startsWith("display-") ? "display" : "window");
        EXPECT_EQ(source.value("selected").toBool(), source.value("id").toString() == studio().selection());
    }
    EXPECT_EQ(items.last().toObject().value("kind").toString(), "display"); // windows come first

    const struct {
        QJsonValue sourceId;
        QString selected;
    } cases[] = {
        {"window-9", "window-9"},
        {"EDITOR", "window-7"},
        {"docs", "window-9"},
        {"display-1", "display-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceId.toString().toStdString());
        const QJsonObject chosen = carry(QStringLiteral("selectSource"), with({{"sourceId", c.sourceId}})).value().toObject();
        EXPECT_EQ(chosen.value("selected").toString(), c.selected);
        EXPECT_EQ(studio().selection(), c.selected);
        EXPECT_TRUE(chosen.contains("width") && chosen.contains("height") && chosen.contains("title"));
    }

    const QJsonArray refused[] = {{}, with({{"sourceId", 7}}), with({{"sourceId", "WINDOW-9"}})};
    for (const QJsonArray& args : refused) {
        SCOPED_TRACE(QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString());
        if (!studio().connected())
            pairByCode();
        EXPECT_EQ(carry(QStringLiteral("selectSource"), args).error(), "local_browser_action_failed");
        ASSERT_TRUE(ended());
        EXPECT_EQ(studio().status(), QStringLiteral("Source not found. Ask for the list again."));
    }
}

TEST_F(StudioAgentCommands, ALiveStillIsAPngOfTheSelectedSourceWithoutTheCursor)
{
    pairByCode();
    studio().setAllowControl(true);
    screen.screenshotImage = QImage(1920, 1080, QImage::Format_ARGB32);
    screen.screenshotImage.fill(Qt::darkCyan);
    const qsizetype stills = screen.screenshotRequests.size();
    const QJsonObject value = carry(QStringLiteral("screenshot")).value().toObject();
    EXPECT_EQ(value.value("contentType").toString(), "image/png");
    EXPECT_EQ(value.value("redactionPassed"), QJsonValue(false));
    const QJsonObject body = value.value("body").toObject();
    EXPECT_EQ(body.keys(), QStringList {"$bytes"});
    const QImage image = QImage::fromData(QByteArray::fromBase64(body.value("$bytes").toString().toLatin1()), "PNG");
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    ASSERT_EQ(screen.screenshotRequests.size(), stills + 1);
    const StreamConfiguration& asked = screen.screenshotRequests.last().second;
    EXPECT_FALSE(asked.showsCursor);
    EXPECT_EQ(QSize(asked.width, asked.height), QSize(1920, 1080));

    studio().setAllowControl(false);
    EXPECT_EQ(carry(QStringLiteral("screenshot")).error(), "local_browser_action_failed");
    ASSERT_TRUE(ended());
    EXPECT_EQ(studio().status(), QStringLiteral("Preview is available after recording stops."));
}

} // namespace kavo::test

namespace kavo::test {

// With a real control of window 7 made on fakes, so that the agent operates the window and a
// preset resizes it.
class StudioAgentCommandsControlled : public StudioAgentCommands {
protected:
    StudioAgentCommandsControlled() : windowControl(windows) {}

    void SetUp() override
    {
        StudioAgentCommands::SetUp();
        ax.addApplication(42);
        windows.setWindows({WindowInfo {.number = 7, .ownerPID = 42, .bounds = QRectF(10, 20, 800, 600),
                                        .name = QStringLiteral("Editor — notes"), .onScreen = true}});
        controls.makeControl = [this](std::uint32_t windowID) {
            return std::make_shared<DesktopControl>(
                windowID, DesktopControl::Services {ax, windows, windowControl, events, screen, recognizer, clock});
        };
        recordWindow = true;
    }

    FakeAccessibility ax;
    FakeWindowControl windowControl;
    FakeEventPoster events;
    FakeTextRecognizer recognizer;
};

TEST_F(StudioAgentCommandsControlled, ATeardownDuringTheRelistingAfterTheResizeStartsNoCapture)
{
    share();
    studio().setAllowControl(true);
    studio().setConsent(true);
    WindowResize undo;
    undo.windowID = 7;
    undo.original = QRectF(10, 20, 800, 600);
    desktop.outcome = {WindowSizing::Report {"1280x720", 1280, 720, true, std::nullopt, std::nullopt}, undo};
    const int listings = int(screen.contentRequests.size());
    screen.hold();
    service.enqueue(QStringLiteral("startRecording"), with({{"windowSize", "1280x720"}}), device(), {});
    // The listing that follows the resize is held while the connection ends.
    ASSERT_TRUE(spinUntil([&] { return int(screen.contentRequests.size()) > listings; }));
    ASSERT_EQ(desktop.presets.size(), 1);
    auto teardown = launch(studio().disconnect());
    ASSERT_TRUE(spinUntil([&] { return !studio().connected(); }));
    screen.release();
    ASSERT_TRUE(spinUntil([&] { return teardown.done() && studio().loop.isFinished(); }));
    EXPECT_TRUE(screen.streams.isEmpty());
    EXPECT_FALSE(studio().capture().stream());
    EXPECT_FALSE(studio().recording());
    EXPECT_EQ(desktop.restores.size(), 1);
    EXPECT_FALSE(studio().windowUndo);
}

} // namespace kavo::test
