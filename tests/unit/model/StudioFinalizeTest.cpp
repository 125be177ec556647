#include "ModelFixture.h"

#include "unit/capture/CaptureFixture.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/task/CancelledError.h"

#include <QDir>
#include <QFile>

namespace kavo::test {

namespace {

const QString couldNotFinish = QStringLiteral("Capture could not finish. Any saved video remains in Movies/Kavo.");

} // namespace

// The model's capture on fake streams with the real writer, and a manifest in the library.
class StudioFinalize : public ModelTest {
protected:
    void SetUp() override
    {
        Capture& capture = studio().capture();
        capture.canEncode = [](const CaptureEncoding&) { return true; };
        capture.makeWriter = [](const QString& path, const CaptureEncoding& encoding) {
            return std::make_shared<CaptureWriter>(path, encoding);
        };
        screen.onStreamMade = [this](FakeScreenCaptureStream& stream) {
            stream.script = {FakeScreenCaptureStream::frame(FrameStatus::complete, clock.monotonic(),
                                                            stream.configuration().width, stream.configuration().height)};
        };
        manifest.id = QUuid::createUuid();
        manifest.createdAt = clock.now();
        manifest.width = 1;
        manifest.height = 1;
    }

    void TearDown() override
    {
        if (studio().capture().stream()) {
            try {
                runTask(studio().capture().stop());
            } catch (...) {
            }
        }
    }

    // A new recording of a 64 × 36 display in stage recording, its first frame written.
    void record()
    {
        manifest.id = QUuid::createUuid();
        studio().current = manifest;
        studio().journal().save(manifest);
        const CaptureSource display {QStringLiteral("display-1"), QStringLiteral("Entire display 1"),
                                     ContentFilter::forDisplay(1, QRectF(0, 0, 64, 36)), 64, 36, {}, {1}};
        auto running = launch(studio().capture().start(display, studio().journal().file(manifest)));
        spinUntil([&] { return running.done() || studio().capture().started().has_value(); });
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(spinUntil([&] { return running.done(); }));
        ASSERT_EQ(running.error(), nullptr) << errorText(running.error()).toStdString();
        studio().setRecording(true);
        clock.advance(std::chrono::milliseconds(400));
    }

    QString manifestPath() const
    {
        return QDir(library.path()).filePath(LocalCapture::upperText(manifest.id) + QStringLiteral(".json"));
    }

    std::optional<LocalCapture> onDisk() const
    {
        QFile file(manifestPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return LocalCapture::fromJson(file.readAll());
    }

    // Manifest writes fail while a folder stands where the manifest goes.
    void blockWrites()
    {
        QFile::remove(manifestPath());
        ASSERT_TRUE(QDir().mkpath(manifestPath()));
    }
    void unblockWrites() { ASSERT_TRUE(QDir(manifestPath()).removeRecursively()); }

    LocalCapture manifest;
};

TEST_F(StudioFinalize, StageCopiesTheLiveCaptureIntoTheManifest)
{
    studio().stage(LocalCapture::Stage::saved); // no current recording
    EXPECT_FALSE(QFile::exists(manifestPath()));
    EXPECT_TRUE(studio().recent().isEmpty());

    // Before any capture: no duration, the controller's size, layers kept as they were.
    studio().current = manifest;
    studio().stage(LocalCapture::Stage::interrupted);
    const QByteArray json = [&] {
        QFile file(manifestPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    EXPECT_FALSE(json.contains("durationMs"));
    EXPECT_FALSE(json.contains("layers"));
    EXPECT_EQ(onDisk()->width, 1280);
    EXPECT_EQ(onDisk()->height, 720);
    EXPECT_EQ(onDisk()->stage, LocalCapture::Stage::interrupted);
    EXPECT_EQ(onDisk()->createdAt, manifest.createdAt);
    ASSERT_EQ(studio().recent().size(), 1);
    EXPECT_EQ(studio().recent().first().stage, LocalCapture::Stage::interrupted);
}

TEST_F(StudioFinalize, FinalizeSavesTheVideoAndKeepsConsentOnlyForControl)
{
    record();
    // The reply's meta counts from the first frame while the capture runs, then gives the
    // validated file's duration.
    const auto elapsed = [this] { return studio().replyMeta().value("recordingElapsedMs").toInteger(); };
    EXPECT_EQ(elapsed(), 500);
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(elapsed(), 750);
    EXPECT_EQ(studio().replyMeta().value("captureViewport").toObject(),
              (QJsonObject {{"width", studio().capture().width()}, {"height", studio().capture().height()}}));
    const QString file = runTask(studio().finalize());
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(elapsed(), 750);
    EXPECT_EQ(file, studio().journal().file(manifest));
    EXPECT_EQ(studio().saved(), file);
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().consent()); // control not allowed
    EXPECT_EQ(onDisk()->stage, LocalCapture::Stage::saved);
    EXPECT_EQ(onDisk()->durationMs, 750);
    EXPECT_EQ(onDisk()->width, studio().capture().width());

    // Again with no new start: the same file, finalizing and saved written once more; with
    // control allowed on a live connection consent comes back.
    studio().setAllowControl(true);
    studio().setConnected(true);
    EXPECT_EQ(runTask(studio().finalize()), file);
    EXPECT_TRUE(studio().consent());
    EXPECT_EQ(onDisk()->stage, LocalCapture::Stage::saved);
}

TEST_F(StudioFinalize, FinalizeWithoutACaptureLeavesTheManifestInterrupted)
{
    studio().current = manifest;
    studio().setRecording(true);
    studio().setConsent(true);
    auto finishing = launch(studio().finalize());
    ASSERT_TRUE(spinUntil([&] { return finishing.done(); }));
    EXPECT_EQ(errorText(finishing.error()), couldNotFinish);
    EXPECT_FALSE(studio().recording());
    EXPECT_FALSE(studio().consent());
    EXPECT_EQ(onDisk()->stage, LocalCapture::Stage::interrupted);
}

TEST_F(StudioFinalize, AFailedManifestWriteFailsFinalizeButKeepsTheVideo)
{
    struct Case {
        const char* name;
        bool blockedFromStart;       // the write of finalizing fails
        bool blockedDuringStop;      // the writes of saved and interrupted fail
        std::optional<LocalCapture::Stage> left;
    };
    const Case cases[] = {
        {"finalizing fails", true, false, LocalCapture::Stage::interrupted},
        {"saved fails", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record();
        if (c.blockedFromStart)
            blockWrites();
        auto finishing = launch(studio().finalize());
        ASSERT_FALSE(finishing.done()) << "the stop waits for the writer";
        if (c.blockedFromStart)
            unblockWrites();
        if (c.blockedDuringStop)
            blockWrites();
        ASSERT_TRUE(spinUntil([&] { return finishing.done(); }));
        EXPECT_NE(finishing.error(), nullptr);
        EXPECT_EQ(studio().saved(), studio().journal().file(manifest));
        EXPECT_TRUE(QFile::exists(studio().journal().file(manifest)));
        EXPECT_FALSE(studio().recording());
        EXPECT_FALSE(studio().consent());
        if (c.left)
            EXPECT_EQ(onDisk()->stage, *c.left);
        else
            EXPECT_FALSE(onDisk()); // every write after the first refused
        if (c.blockedDuringStop)
            unblockWrites();
        studio().setSaved(std::nullopt);
    }
}

TEST_F(StudioFinalize, AFailedCheckAfterTheCaptureStartedStopsIt)
{
    studio().setConnected(true);
    studio().setConsent(true);
    const QUuid generation = studio().connectionGeneration;
    record();
    runTask(studio().checkRecordingStarted(generation)); // current and consented: nothing happens
    EXPECT_TRUE(studio().capture().stream());

    const struct {
        const char* name;
        std::function<void(Studio&)> change;
    } cases[] = {
        {"teardown", [](Studio& s) { s.connectionGeneration = QUuid::createUuid(); }},
        {"consent withdrawn", [](Studio& s) { s.setConsent(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!studio().capture().stream())
            record();
        const QUuid current = studio().connectionGeneration;
        studio().setConsent(true);
        c.change(studio());
        auto checking = launch(studio().checkRecordingStarted(current));
        ASSERT_TRUE(spinUntil([&] { return checking.done(); }));
        EXPECT_EQ(domainOf(checking.error()), CancelledError::errorDomain);
        EXPECT_FALSE(studio().capture().stream());
        EXPECT_FALSE(studio().recording());
        EXPECT_FALSE(studio().consent());
        EXPECT_EQ(onDisk()->stage, LocalCapture::Stage::saved);
        EXPECT_TRUE(QFile::exists(studio().journal().file(manifest)));
        studio().connectionGeneration = current;
    }
}

} // namespace kavo::test
