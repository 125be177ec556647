#include "ConnectionFixture.h"

#include "unit/capture/CaptureFixture.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace kavo::test {

namespace {

const QString uploadFailed = QStringLiteral("Upload did not finish. Local video saved; use Retry upload. ");
const QString uploaded = QStringLiteral("Uploaded. Ask your agent to render it, or open your Kavo library.");
const QString recordingStatus = QStringLiteral("Recording Display 1. Press Stop when done.");

} // namespace

// A model paired with the stand-in but not sharing, its capture on fake streams with the real
// writer.
class StudioManual : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        // A small display, so that the real writer encodes quickly.
        screen.content.displays = {ShareableDisplay {1, QRectF(0, 0, 64, 36)}};
        studio().setSources({CaptureSource {QStringLiteral("display-1"), QStringLiteral("Display 1"),
                                            ContentFilter::forDisplay(1, QRectF(0, 0, 64, 36)), 64, 36, {}, {1}}});
        studio().setSelection(QStringLiteral("display-1"));
        Capture& capture = studio().capture();
        capture.canEncode = [](const CaptureEncoding&) { return true; };
        capture.makeWriter = [](const QString& path, const CaptureEncoding& encoding) {
            return std::make_shared<CaptureWriter>(path, encoding);
        };
        screen.onStreamMade = [this](FakeScreenCaptureStream& stream) {
            stream.script = {FakeScreenCaptureStream::frame(FrameStatus::complete, clock.monotonic(),
                                                            stream.configuration().width, stream.configuration().height)};
        };
        studio().freeSpace = [](const QString&) { return std::optional<qint64>(qint64(100) << 30); };
        pairByCode();
        runTask(studio().disconnect());
        ASSERT_TRUE(studio().paired());
        service.clearRequests();
    }

    void TearDown() override
    {
        if (studio().manual())
            runTask(studio().disconnectAndWait());
        if (studio().capture().stream()) {
            try {
                runTask(studio().capture().stop());
            } catch (...) {
            }
        }
        ConnectionTest::TearDown();
    }

    // Runs recordNow to its end, giving the capture its first frame on the way.
    void recordNow()
    {
        auto running = launch(studio().recordNow());
        spinUntil([&] { return running.done() || studio().capture().started().has_value(); });
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(spinUntil([&] { return running.done(); }));
        ASSERT_EQ(running.error(), nullptr) << errorText(running.error()).toStdString();
    }

    void recordingStarted()
    {
        recordNow();
        ASSERT_TRUE(studio().manual()) << studio().status().toStdString();
        ASSERT_TRUE(studio().recording());
        ASSERT_FALSE(studio().busy());
        ASSERT_FALSE(studio().connected());
        ASSERT_EQ(studio().status(), recordingStatus);
        // The watchdog and the limit begin their sleeps on the next turns of the event loop.
        settle();
        ASSERT_TRUE(spinUntil([&] { return clock.sleepers() >= 2; }));
    }

    // A begin answer with this body, once.
    void answerBegin(const QJsonObject& body)
    {
        service::ScriptedAnswer answer;
        answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        service.script(QStringLiteral("desktop-recording/begin"), answer);
    }

    // Requests of one upload step ("chunk", "publish") for any capture.
    int uploadSteps(const QString& step) const
    {
        int count = 0;
        for (const service::LoggedRequest& request : service.requests())
            count += request.servicePath.startsWith(QStringLiteral("desktop-upload/"))
                     && request.servicePath.endsWith(QLatin1Char('/') + step);
        return count;
    }

    QStringList libraryFiles() const { return QDir(library.path()).entryList(QDir::Files, QDir::Name); }
};

// A fresh home has no ~/Movies: the folders of the library are made, each for the owner alone.
class StudioManualInAFreshHome : public StudioManual {
protected:
    QString journalDirectory() override { return library.filePath(QStringLiteral("Movies/Kavo")); }
};

TEST_F(StudioManualInAFreshHome, RecordingByHandMakesTheMissingLibraryFolders)
{
    recordingStarted();
    for (const QString& folder : {QStringLiteral("Movies"), QStringLiteral("Movies/Kavo")}) {
        const QFileInfo made(library.filePath(folder));
        EXPECT_TRUE(made.isDir()) << folder.toStdString();
        EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther
                                        | QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions()) << folder.toStdString();
    }
}

TEST_F(StudioManual, RecordsUntilTheServiceLimitThenSavesAndUploads)
{
    service.setRecordingLimit(120000);
    recordingStarted();
    EXPECT_TRUE(studio().token.has_value());
    const QString captureId = service.recordings().value(0);
    ASSERT_FALSE(captureId.isEmpty());
    const auto begins = service.requests(QStringLiteral("desktop-recording/begin"));
    ASSERT_EQ(begins.size(), 1);
    EXPECT_TRUE(LocalCapture::parseId(begins[0].json().value(QStringLiteral("requestId")).toString()));
    EXPECT_EQ(begins[0].json().value(QStringLiteral("requestId")).toString(),
              begins[0].json().value(QStringLiteral("requestId")).toString().toLower());

    ASSERT_TRUE(studio().current.has_value());
    const LocalCapture started = *studio().current;
    EXPECT_EQ(LocalCapture::lowerText(started.id), captureId);
    EXPECT_EQ(started.stage, LocalCapture::Stage::recording);
    EXPECT_EQ(started.serverOrigin, service.origin());
    EXPECT_EQ(started.deviceId, service.latestDeviceId());
    EXPECT_EQ(started.width, 64);

    // The limit is the service's, not the default.
    clock.advance(std::chrono::seconds(119));
    settle();
    EXPECT_TRUE(studio().recording());
    QStringList statuses;
    QObject::connect(&studio(), &Studio::statusChanged, [&] { statuses.append(studio().status()); });
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return !studio().manual(); }));

    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.first(), Studio::limitReachedMessage);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading. Local video saved.")));
    EXPECT_EQ(studio().status(), uploaded);
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().uploading());
    EXPECT_FALSE(studio().consent());
    EXPECT_FALSE(studio().token.has_value());
    EXPECT_FALSE(studio().current.has_value());
    const QList<LocalCapture> recent = studio().journal().load();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].stage, LocalCapture::Stage::uploaded);
    EXPECT_TRUE(recent[0].durationMs.has_value());

    // Byte-identical at the service, and published.
    QFile video(studio().journal().file(recent[0]));
    ASSERT_TRUE(video.open(QIODevice::ReadOnly));
    const QByteArray bytes = video.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_EQ(service.uploadedFile(captureId), bytes);
    ASSERT_TRUE(service.upload(captureId).has_value());
    EXPECT_TRUE(service.upload(captureId)->published);
}

TEST_F(StudioManual, AFailedUploadLeavesTheVideoSavedForARetry)
{
    recordingStarted();
    service.script(QStringLiteral("desktop-upload/*/begin"), refusal(500, QStringLiteral("server_error"), 0));
    runTask(studio().stop());

    EXPECT_TRUE(studio().status().startsWith(uploadFailed)) << studio().status().toStdString();
    EXPECT_FALSE(studio().manual());
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().uploading());
    const QList<LocalCapture> recent = studio().journal().load();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].stage, LocalCapture::Stage::saved);
    EXPECT_TRUE(QFile::exists(studio().journal().file(recent[0])));
    EXPECT_EQ(uploadSteps(QStringLiteral("publish")), 0);
}

TEST_F(StudioManual, CancelDuringTheUploadKeepsTheVideoSavedAndPublishesNothing)
{
    recordingStarted();
    service.script(QStringLiteral("desktop-upload/*/chunk"), delayed(std::chrono::milliseconds(300)));
    auto stopping = launch(studio().stop());
    ASSERT_TRUE(spinUntil([&] { return uploadSteps(QStringLiteral("chunk")) > 0 || stopping.done(); }));
    ASSERT_TRUE(studio().uploading());
    runTask(studio().cancelUpload());
    ASSERT_TRUE(spinUntil([&] { return stopping.done(); }));

    EXPECT_EQ(studio().status(), Studio::uploadCanceledMessage);
    EXPECT_FALSE(studio().manual());
    EXPECT_FALSE(studio().uploading());
    EXPECT_FALSE(studio().busy());
    EXPECT_EQ(uploadSteps(QStringLiteral("publish")), 0);
    const QList<LocalCapture> recent = studio().journal().load();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].stage, LocalCapture::Stage::saved);
    EXPECT_TRUE(QFile::exists(studio().journal().file(recent[0])));
}

TEST_F(StudioManual, LimitIsTheIntegralCaptureMsElseFiveMinutes)
{
    const struct {
        QJsonValue captureMs;
        std::chrono::milliseconds limit;
    } cases[] = {
        {120000, std::chrono::seconds(120)},
        {QJsonValue(), std::chrono::seconds(300)},
        {1500.5, std::chrono::seconds(300)},
        {QStringLiteral("120000"), std::chrono::seconds(300)},
        {0, std::chrono::milliseconds(0)},
    };
    for (const auto& row : cases) {
        QJsonObject begin{{QStringLiteral("id"), LocalCapture::lowerText(QUuid::createUuid())}};
        if (!row.captureMs.isNull())
            begin.insert(QStringLiteral("captureMs"), row.captureMs);
        EXPECT_EQ(Studio::manualLimit(begin), row.limit) << QJsonDocument(begin).toJson().toStdString();
    }
}

TEST_F(StudioManual, StopSavesOnceAndStopWithoutRecordingDisconnects)
{
    recordingStarted();
    QStringList statuses;
    QObject::connect(&studio(), &Studio::statusChanged, [&] { statuses.append(studio().status()); });
    auto first = launch(studio().stop());
    auto second = launch(studio().stop());
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(statuses.value(0), QStringLiteral("Saving…"));
    EXPECT_EQ(statuses.count(QStringLiteral("Uploading. Local video saved.")), 1);
    EXPECT_EQ(studio().status(), uploaded);
    EXPECT_EQ(service.recordings().size(), 1);
    ASSERT_TRUE(service.upload(service.recordings().value(0)).has_value());
    EXPECT_TRUE(service.upload(service.recordings().value(0))->published);
    EXPECT_FALSE(studio().manual());

    runTask(studio().stop());
    EXPECT_EQ(studio().status(), Studio::disconnectedMessage);
}

// A second recording while the first one is still finishing or uploading would be stamped
// with the first one's outcome; sharing would start on a model still busy with it.
TEST_F(StudioManual, RecordNowAndPairRefuseWhileAManualFlowOrUploadRuns)
{
    recordingStarted();
    const int begins = requestCount(QStringLiteral("desktop-recording/begin"));
    runTask(studio().recordNow());
    runTask(studio().pair());
    EXPECT_EQ(requestCount(QStringLiteral("desktop-recording/begin")), begins);
    EXPECT_EQ(requestCount(QStringLiteral("device/resume")), 0);
    EXPECT_EQ(studio().status(), recordingStatus);

    // The upload runs with recording already false; it is held here by a slow chunk.
    service.script(QStringLiteral("desktop-upload/*/chunk"), delayed(std::chrono::milliseconds(500)));
    auto stopping = launch(studio().stop());
    ASSERT_TRUE(spinUntil([&] { return uploadSteps(QStringLiteral("chunk")) > 0 || stopping.done(); }));
    ASSERT_TRUE(studio().uploading());
    ASSERT_FALSE(studio().recording());
    runTask(studio().recordNow());
    runTask(studio().pair());
    EXPECT_EQ(requestCount(QStringLiteral("desktop-recording/begin")), begins);
    EXPECT_EQ(requestCount(QStringLiteral("device/resume")), 0);
    ASSERT_TRUE(spinUntil([&] { return stopping.done(); }));
    EXPECT_EQ(studio().status(), uploaded);

    // Every phase of the flow and any other upload refuse alike.
    const struct {
        const char* phase;
        bool manual;
        bool uploading;
    } phases[] = {{"saving", true, false}, {"uploading", false, true}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.phase);
        service.clearRequests();
        studio().setStatus(QStringLiteral("unchanged"));
        studio().setManual(phase.manual);
        studio().setUploading(phase.uploading);
        runTask(studio().recordNow());
        runTask(studio().pair());
        EXPECT_TRUE(service.requests().isEmpty());
        EXPECT_FALSE(studio().connected());
        EXPECT_FALSE(studio().busy());
        EXPECT_EQ(studio().status(), QStringLiteral("unchanged"));
        studio().setManual(false);
        studio().setUploading(false);
    }
}

TEST_F(StudioManual, RecordNowChangesNothingWhenItCannotStart)
{
    const struct {
        const char* why;
        std::function<void(Studio&)> arrange;
    } cases[] = {
        {"busy", [](Studio& studio) { studio.setBusy(true); }},
        {"recording", [](Studio& studio) { studio.setRecording(true); }},
        {"not paired", [](Studio& studio) { studio.setPaired(false); }},
        {"no selected source", [](Studio& studio) { studio.setSelection(QStringLiteral("window-9")); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        const QString selection = studio().selection();
        studio().setStatus(QStringLiteral("unchanged"));
        row.arrange(studio());
        runTask(studio().recordNow());
        EXPECT_TRUE(service.requests().isEmpty());
        EXPECT_EQ(studio().status(), QStringLiteral("unchanged"));
        EXPECT_FALSE(studio().manual());
        studio().setBusy(false);
        studio().setRecording(false);
        studio().setPaired(true);
        studio().setSelection(selection);
    }
}

// A teardown while the start waits on the service must not leave a capture running that no
// watchdog, limit or status knows of.
TEST_F(StudioManual, TeardownDuringTheStartLeavesNoCaptureRunning)
{
    service.script(QStringLiteral("desktop-recording/begin"), delayed(std::chrono::milliseconds(300)));
    auto running = launch(studio().recordNow());
    runTask(service.awaitRequest(QStringLiteral("desktop-recording/begin")));
    runTask(studio().disconnect(QStringLiteral("Stopped here.")));
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    ASSERT_EQ(running.error(), nullptr);
    settle();

    EXPECT_FALSE(studio().capture().stream());
    EXPECT_FALSE(studio().capture().started().has_value());
    EXPECT_FALSE(studio().manual());
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().busy());
    EXPECT_FALSE(studio().consent());
    EXPECT_FALSE(studio().current.has_value());
    EXPECT_EQ(studio().status(), QStringLiteral("Stopped here."));
    EXPECT_TRUE(libraryFiles().isEmpty()) << libraryFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(StudioManual, TeardownDuringTheCaptureStartKeepsTheVideoInterrupted)
{
    auto running = launch(studio().recordNow());
    ASSERT_TRUE(spinUntil([&] { return running.done() || studio().capture().started().has_value(); }));
    runTask(studio().disconnect(QStringLiteral("Stopped here.")));
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));

    EXPECT_FALSE(studio().capture().stream());
    EXPECT_FALSE(studio().manual());
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().busy());
    EXPECT_EQ(studio().status(), QStringLiteral("Stopped here."));
    const QList<LocalCapture> recent = studio().journal().load();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_NE(recent[0].stage, LocalCapture::Stage::recording);
}

// The id the service chooses must never overwrite what the library holds under that id,
// readable manifest or not.
TEST_F(StudioManual, RefusesABeginAnswerItCannotRecordUnder)
{
    const QUuid taken = QUuid::createUuid();
    LocalCapture existing;
    existing.id = taken;
    existing.createdAt = clock.now();
    existing.stage = LocalCapture::Stage::uploaded;
    const struct {
        const char* what;
        QJsonObject begin;
        std::function<void()> arrange;
        QString status;
    } cases[] = {
        {"manifest of the id", {{QStringLiteral("id"), LocalCapture::lowerText(taken)}},
         [&] { studio().journal().save(existing); },
         QStringLiteral("This capture already exists locally. It will not be overwritten.")},
        {"orphan video of the id", {{QStringLiteral("id"), LocalCapture::lowerText(taken)}},
         [&] {
             QFile video(studio().journal().file(existing));
             ASSERT_TRUE(video.open(QIODevice::WriteOnly));
             video.write("earlier video");
         },
         QStringLiteral("This capture already exists locally. It will not be overwritten.")},
        {"no id", {}, [] {}, QStringLiteral("Invalid capture response")},
        {"not a UUID", {{QStringLiteral("id"), QStringLiteral("capture-1")}}, [] {},
         QStringLiteral("Invalid capture response")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        for (const QString& name : libraryFiles())
            QFile::remove(QDir(library.path()).filePath(name));
        row.arrange();
        QHash<QString, QByteArray> before;
        for (const QString& name : libraryFiles()) {
            QFile file(QDir(library.path()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            before.insert(name, file.readAll());
        }
        answerBegin(row.begin);
        runTask(studio().recordNow());

        EXPECT_EQ(studio().status(), row.status);
        EXPECT_FALSE(studio().capture().stream());
        EXPECT_FALSE(studio().manual());
        EXPECT_FALSE(studio().busy());
        EXPECT_FALSE(studio().consent());
        EXPECT_FALSE(studio().token.has_value());
        for (auto file = before.cbegin(); file != before.cend(); ++file) {
            QFile now(QDir(library.path()).filePath(file.key()));
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            EXPECT_EQ(now.readAll(), file.value()) << file.key().toStdString();
        }
        EXPECT_EQ(libraryFiles().size(), before.size());
    }
}

TEST_F(StudioManual, StartFailuresBecomeTheStatus)
{
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString status;
    } cases[] = {
        {"no stored credential", [&] { studio().identity.reset(); },
         QStringLiteral("Pair this computer with your agent first.")},
        {"origin not usable", [&] { studio().setServer(QStringLiteral("http://example.com")); },
         QStringLiteral("Use an HTTPS server, or localhost for development.")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::optional<DeviceIdentity> identity = studio().identity;
        row.arrange();
        runTask(studio().recordNow());
        EXPECT_EQ(studio().status(), row.status);
        EXPECT_FALSE(studio().busy());
        EXPECT_FALSE(studio().consent());
        EXPECT_TRUE(service.requests().isEmpty());
        studio().identity = identity;
        studio().setServer(service.origin());
    }
}

} // namespace kavo::test
