#include "ConnectionFixture.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureWriter.h"

#include "fakes/FakeScreenCaptureStream.h"

#include <QFile>
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/task/Spawn.h"

namespace kavo::test {

using service::ScriptedAnswer;

namespace {

const QString systemEventMessage = QStringLiteral(
    "The computer went to sleep, locked or switched user. Recording stopped and any local capture was saved. "
    "Approve a new recording to continue.");

// An upload retry as the library starts one: it waits, and its clean-up on cancellation
// clears busy, as the retry's own clean-up does.
QCoro::Task<void> retryThatClearsBusy(Studio* studio, Clock* clock, Cancellation cancellation)
{
    co_await clock->sleep(std::chrono::hours(1), cancellation);
    studio->setBusy(false);
}

} // namespace

class StudioTeardown : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        runTask(studio().start({}, &events));
        // Start-up's own tasks (update check, sharing) settle first.
        spinUntil([this] { return !studio().busy(); });
    }

    int teardownLines() const { return int(standardError.count("kavo: disconnected: ")); }

    FakeSystemEvents events;
};

TEST_F(StudioTeardown, EveryTriggerRunsTheOneTeardown)
{
    struct Case {
        const char* name;
        std::function<void(Studio&, FakeSystemEvents&)> trigger;
        QString message;
    };
    const Case cases[] = {
        {"stop sharing", [](Studio& s, FakeSystemEvents&) { spawn(&Studio::disconnect, &s, Studio::disconnectedMessage); },
         Studio::disconnectedMessage},
        {"sleep", [](Studio&, FakeSystemEvents& e) { Q_EMIT e.willSleep(); }, systemEventMessage},
        {"session resigned", [](Studio&, FakeSystemEvents& e) { Q_EMIT e.sessionResigned(); }, systemEventMessage},
        {"screens asleep", [](Studio&, FakeSystemEvents& e) { Q_EMIT e.screensDidSleep(); }, systemEventMessage},
        {"screen locked", [](Studio&, FakeSystemEvents& e) { Q_EMIT e.screenLocked(); }, systemEventMessage},
        {"capture failure", [](Studio& s, FakeSystemEvents&) { s.capture().onFailure(QStringLiteral("Capture failed.")); },
         QStringLiteral("Capture failed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standardError.clear();
        service.clearRequests();
        pairByCode();
        EXPECT_TRUE(events.sleepDelayed());
        c.trigger(studio(), events);
        ASSERT_TRUE(spinUntil([this] { return !studio().connected() && !studio().disconnecting; }));
        EXPECT_EQ(standardError, "kavo: disconnected: " + c.message.toUtf8() + "\n");
        EXPECT_EQ(studio().status(), c.message);
        EXPECT_FALSE(studio().token);
        EXPECT_FALSE(studio().busy());
        EXPECT_FALSE(events.sleepDelayed());
        EXPECT_EQ(requestCount(QStringLiteral("disconnect")), 1);
    }
}

TEST_F(StudioTeardown, SystemEventsWhileIdleChangeNothing)
{
    Q_EMIT events.willSleep();
    Q_EMIT events.screenLocked();
    settle();
    EXPECT_TRUE(standardError.isEmpty());
    EXPECT_TRUE(events.changes.isEmpty());
}

TEST_F(StudioTeardown, QuitDuringARunningTeardownWaitsForItsEnd)
{
    pairByCode();
    service.script(QStringLiteral("disconnect"), delayed(std::chrono::milliseconds(200)));
    auto first = spawn(&Studio::disconnect, &studio(), QStringLiteral("Five-minute limit reached. Local capture saved."));
    ASSERT_TRUE(spinUntil([this] { return studio().disconnecting; }));

    // A second plain call returns at once and its message is dropped.
    runTask(studio().disconnect(QStringLiteral("second")));
    EXPECT_TRUE(studio().disconnecting);

    runTask(studio().disconnectAndWait());
    EXPECT_FALSE(studio().disconnecting);
    EXPECT_FALSE(studio().busy());
    EXPECT_EQ(studio().status(), QStringLiteral("Five-minute limit reached. Local capture saved."));
    EXPECT_EQ(teardownLines(), 1);
    EXPECT_FALSE(standardError.contains("second"));
    EXPECT_EQ(requestCount(QStringLiteral("disconnect")), 1);
}

TEST_F(StudioTeardown, HoldsBusyToItsEndAndRefusesNewAttemptsMeanwhile)
{
    pairByCode();
    studio().retryTask = spawn(&retryThatClearsBusy, &studio(), static_cast<Clock*>(&clock));
    service.script(QStringLiteral("disconnect"), delayed(std::chrono::milliseconds(200)));
    auto teardown = spawn(&Studio::disconnect, &studio(), Studio::disconnectedMessage);
    ASSERT_TRUE(runTask(service.awaitRequest(QStringLiteral("disconnect"))).body.size() > 0);
    // The retry's clean-up ran; the teardown is still telling the service.
    EXPECT_TRUE(studio().retryTask.isFinished());
    EXPECT_TRUE(studio().busy());

    service.clearRequests();
    studio().setCode(service.issuePairingCode().code);
    runTask(studio().pair());
    runTask(studio().autoShare());
    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1&code=x").arg(service.origin())));
    EXPECT_EQ(studio().status(), QStringLiteral("Finish or stop the current recording before using a setup link."));
    runTask(teardown.join());
    EXPECT_FALSE(studio().busy());
    EXPECT_EQ(requestCount(QStringLiteral("pair")), 0);
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
}

TEST_F(StudioTeardown, RepairsTheJournalStageOfTheCurrentRecording)
{
    using Stage = LocalCapture::Stage;
    const std::pair<Stage, Stage> cases[] = {
        {Stage::uploading, Stage::saved},      {Stage::recording, Stage::interrupted},
        {Stage::finalizing, Stage::interrupted}, {Stage::saved, Stage::saved},
        {Stage::uploaded, Stage::uploaded},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(LocalCapture::rawValue(before).toStdString());
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = clock.now();
        capture.stage = before;
        capture.width = 640;
        capture.height = 480;
        studio().journal().save(capture);
        studio().current = capture;
        studio().setUploading(before == Stage::uploading);
        runTask(studio().disconnect());
        EXPECT_FALSE(studio().current);
        EXPECT_FALSE(studio().uploading());
        const QList<LocalCapture> all = studio().journal().load();
        const auto found = std::find_if(all.begin(), all.end(), [&](const LocalCapture& c) { return c.id == capture.id; });
        ASSERT_NE(found, all.end());
        EXPECT_EQ(found->stage, after);
    }
}

TEST_F(StudioTeardown, SavesARunningRecordingOrMarksItInterrupted)
{
    using Stage = LocalCapture::Stage;
    Capture& capture = studio().capture();
    capture.canEncode = [](const CaptureEncoding&) { return true; };
    capture.makeWriter = [](const QString& path, const CaptureEncoding& encoding) {
        return std::make_shared<CaptureWriter>(path, encoding);
    };
    screen.onStreamMade = [&](FakeScreenCaptureStream& stream) {
        stream.script = {FakeScreenCaptureStream::frame(FrameStatus::complete, clock.monotonic(),
                                                        stream.configuration().width, stream.configuration().height)};
    };
    const CaptureSource display{QStringLiteral("display-1"), QStringLiteral("Display 1"),
                                ContentFilter::forDisplay(1, QRectF(0, 0, 320, 240)), 320, 240, {}, {1}};
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "stop fails" : "stop works");
        pairByCode();
        LocalCapture record;
        record.id = QUuid::createUuid();
        record.createdAt = clock.now();
        record.width = 320;
        record.height = 240;
        studio().journal().save(record);
        studio().current = record;
        auto started = spawn([](Capture* c, CaptureSource s, QString f) { return c->start(std::move(s), std::move(f)); },
                             &capture, display, studio().journal().file(record));
        // The first-frame wait polls on the fake clock: move it until the start is through.
        ASSERT_TRUE(spinUntil([&] {
            clock.advance(std::chrono::milliseconds(100));
            return started.isFinished();
        }));
        ASSERT_TRUE(capture.stream());
        studio().setRecording(true);
        // A video gone from under the writer cannot be validated: the capture is lost.
        if (fails) {
            ASSERT_TRUE(QFile::remove(studio().journal().file(record)));
        }

        runTask(studio().disconnect());
        EXPECT_FALSE(studio().recording());
        EXPECT_FALSE(capture.stream());
        const QList<LocalCapture> all = studio().journal().load();
        const auto found = std::find_if(all.begin(), all.end(), [&](const LocalCapture& c) { return c.id == record.id; });
        ASSERT_NE(found, all.end());
        EXPECT_EQ(found->stage, fails ? Stage::interrupted : Stage::saved);
        EXPECT_EQ(studio().status(), fails ? Studio::disconnectedMessage + QStringLiteral(" Capture was interrupted; check Movies/Kavo.")
                                           : Studio::disconnectedMessage);
        // The line on standard error carries the message as given.
        EXPECT_TRUE(standardError.endsWith("kavo: disconnected: " + Studio::disconnectedMessage.toUtf8() + "\n"));
    }
}

TEST_F(StudioTeardown, TellsTheServiceOnlyWhenATokenIsHeld)
{
    AllLogLines log;
    runTask(studio().disconnect());
    EXPECT_EQ(requestCount(QStringLiteral("disconnect")), 0);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("dev.kavo.Kavo.studio: disconnect skipped: no session token")));

    const auto code = pairByCode();
    runTask(studio().disconnect());
    ASSERT_EQ(requestCount(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(service.requests(QStringLiteral("disconnect")).first().header("Authorization"),
              "Bearer " + service.device(code.deviceId)->accessToken.toUtf8());
    EXPECT_FALSE(service.device(code.deviceId)->ready);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("dev.kavo.Kavo.studio: disconnect acknowledged by server")));
    // The identity stays: the next connection resumes without a code.
    EXPECT_TRUE(studio().paired());
}

TEST_F(StudioTeardown, EndsTheDesktopControlsRecordingMode)
{
    pairByCode();
    studio().control = controls.make(7);
    runTask(studio().disconnect());
    EXPECT_EQ(controls.recordingsEnded, 1);
}

TEST_F(StudioTeardown, ForgetsTheWindowReportOfTheEndedConnection)
{
    pairByCode();
    studio().windowReport = WindowSizing::Report {};
    runTask(studio().disconnect());
    EXPECT_FALSE(studio().windowReport.has_value());
}

TEST_F(StudioTeardown, LetsAnInFlightRefreshFinishAndKeepsItsCredential)
{
    const auto code = pairByCode();
    service.script(QStringLiteral("device/refresh"), delayed(std::chrono::milliseconds(200)));
    ASSERT_TRUE(spinUntil([this] { return clock.sleepers() > 0; }));
    clock.advance(std::chrono::hours(1));
    runTask(service.awaitRequest(QStringLiteral("device/refresh")));
    runTask(studio().disconnect());

    const auto device = service.device(code.deviceId);
    EXPECT_EQ(device->refreshCount, 1);
    ASSERT_TRUE(studio().identity);
    EXPECT_EQ(studio().identity->refreshToken, device->refreshToken);
    EXPECT_EQ(stored(service.origin())->refreshToken, device->refreshToken);
    EXPECT_FALSE(studio().token);
    // And the next connection resumes with it.
    runTask(studio().pair());
    EXPECT_TRUE(studio().connected()) << studio().status().toStdString();
}

TEST_F(StudioTeardown, WakingReArmsTheRefreshAndTheBackOff)
{
    pairByCode();
    const auto before = studio().refreshTask;
    Q_EMIT events.didWake();
    EXPECT_TRUE(before.isCancelled());
    EXPECT_FALSE(studio().refreshTask.isFinished());
    EXPECT_TRUE(events.sleepDelayed());

    // The back-off too: after the wake it starts again from its first wait.
    runTask(studio().disconnect());
    studio().scheduleReconnect();
    const auto backOff = studio().reconnectTask;
    Q_EMIT events.didWake();
    EXPECT_TRUE(backOff.isCancelled());
    EXPECT_FALSE(studio().reconnectTask.isFinished());
    EXPECT_FALSE(events.sleepDelayed());
}

} // namespace kavo::test
