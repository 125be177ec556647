#include "CaptureFixture.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/WriterError.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

#include <sys/stat.h>

namespace kavo::test {

namespace {

const QString didNotStart = QStringLiteral("Recording did not start. Check screen recording permission.");
const QString sourceGone = QStringLiteral(
    "The selected source is no longer available. Recording stopped; any saved capture remains in Movies/Kavo.");

ShareableContent oneWindowOnOneDisplay(const QRectF& frame, const QRectF& displayFrame = {0, 0, 1920, 1080},
                                       bool onScreen = true, bool owned = true)
{
    ShareableContent content;
    ShareableWindow window{7, QStringLiteral("Window"), std::nullopt, frame, onScreen};
    if (owned)
        window.owningApplication = ShareableApplication{QStringLiteral("test.app"), QStringLiteral("Test"), 42};
    content.windows = {window};
    content.displays = {{1, displayFrame}};
    return content;
}

} // namespace

using CaptureStart = CaptureFixture;

TEST_F(CaptureStart, ADisplayIsRecordedWholeUntilItsFirstFrame)
{
    capture->setShowsCursor(false);
    const QDateTime before = clock.now();
    ASSERT_EQ(record(display(64, 36)), nullptr);

    ASSERT_EQ(screen.streams.size(), 1);
    const auto stream = screen.lastStream();
    EXPECT_EQ(stream->filter(), display(64, 36).filter);
    EXPECT_EQ(stream->configuration().width, 64);
    EXPECT_EQ(stream->configuration().height, 36);
    EXPECT_EQ(stream->configuration().queueDepth, 6);
    EXPECT_FALSE(stream->configuration().showsCursor);
    EXPECT_FALSE(stream->configuration().sourceRect);
    EXPECT_EQ(stream->delegate(), capture.get());
    EXPECT_TRUE(screen.contentRequests.isEmpty()) << "a display needs no listing";

    EXPECT_EQ(capture->stream(), stream);
    EXPECT_EQ(capture->started(), before) << "the first frame came before the clock moved";
    EXPECT_EQ(capture->elapsedMs(), 100);
    EXPECT_EQ(capture->width(), 64);
    EXPECT_EQ(capture->height(), 36);
    EXPECT_EQ(capture->file(), file());
    EXPECT_FALSE(capture->region());
    EXPECT_FALSE(capture->layerWatch());
    EXPECT_TRUE(capture->layers().samples.isEmpty());
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(CaptureStart, WithPopupsChoosesWhatToRecord)
{
    const QRectF frame(100, 100, 1000, 800);
    const ContentFilter sourceFilter = ContentFilter::forWindow(7, frame);
    struct Case {
        const char* what;
        std::optional<ShareableContent> content; // nothing: the listing fails
        ContentFilter filter;
        std::optional<QRectF> region;
        QSizeF points;
        std::optional<QRectF> sourceRect;
    } cases[] = {
        {"a window on screen: its application on its display, with a region",
         oneWindowOnOneDisplay(frame),
         ContentFilter::forApplication(1, {0, 0, 1920, 1080}, 42, QStringLiteral("test.app")),
         QRectF(0, 0, 1300, 1080),
         {1300, 1080},
         QRectF(0, 0, 1300, 1080)},
        {"on a second display, the source rectangle is display-local",
         [] {
             ShareableContent content = oneWindowOnOneDisplay({2000, 100, 800, 600}, {0, 0, 1920, 1080});
             content.displays.append({2, {1920, 0, 2560, 1440}});
             return content;
         }(),
         ContentFilter::forApplication(2, {1920, 0, 2560, 1440}, 42, QStringLiteral("test.app")),
         QRectF(1920, 0, 1080, 900),
         {1080, 900},
         QRectF(0, 0, 1080, 900)},
        {"a minimised window is recorded alone", oneWindowOnOneDisplay(frame, {0, 0, 1920, 1080}, false),
         ContentFilter::forWindow(7, frame), std::nullopt, {1000, 800}, std::nullopt},
        {"a window no process owns is recorded alone", oneWindowOnOneDisplay(frame, {0, 0, 1920, 1080}, true, false),
         ContentFilter::forWindow(7, frame), std::nullopt, {1000, 800}, std::nullopt},
        {"a window whose centre is on no display is recorded alone",
         oneWindowOnOneDisplay({1800, 100, 400, 300}), ContentFilter::forWindow(7, {1800, 100, 400, 300}), std::nullopt,
         {400, 300}, std::nullopt},
        {"a window not listed: the source's own filter", ShareableContent{{}, {{1, {0, 0, 1920, 1080}}}}, sourceFilter,
         std::nullopt, {1000, 800}, std::nullopt},
        {"a listing that fails: the source's own filter", std::nullopt, sourceFilter, std::nullopt, {1000, 800},
         std::nullopt},
    };
    for (const Case& c : cases) {
        screen.content = c.content.value_or(ShareableContent{});
        screen.contentError = c.content ? nullptr : std::make_exception_ptr(StreamError(StreamError::noWindowList, {}));
        screen.contentRequests.clear();
        StreamConfiguration configuration;
        const Capture::Target target = runTask(Capture::withPopups(screen, windowSource(7, frame), configuration));
        EXPECT_EQ(target.filter, c.filter) << c.what;
        EXPECT_EQ(target.region, c.region) << c.what;
        EXPECT_EQ(target.points, c.points) << c.what;
        EXPECT_EQ(configuration.sourceRect, c.sourceRect) << c.what;
        ASSERT_EQ(screen.contentRequests.size(), 1) << c.what;
        EXPECT_TRUE(screen.contentRequests[0].excludingDesktopWindows) << c.what;
        EXPECT_FALSE(screen.contentRequests[0].onScreenWindowsOnly) << c.what;
    }
}

TEST_F(CaptureStart, TheSizesComeFromTheRegionNotTheWindow)
{
    // A window recorded with its surroundings on a 1440-point-high display.
    screen.content = oneWindowOnOneDisplay({300, 200, 2000, 1100}, {0, 0, 2560, 1440});
    refuse = [](const CaptureEncoding&) { return true; };
    const auto error = record(windowSource(7, {300, 200, 2000, 1100}));
    EXPECT_EQ(errorText(error), QStringLiteral("This computer cannot encode the recording."));
    ASSERT_EQ(encodings.size(), 3u);
    EXPECT_EQ(encodings[0].size, (CaptureGeometry{2400, 1440}));
    EXPECT_EQ(encodings[1].size, (CaptureGeometry{1800, 1080}));
    EXPECT_EQ(encodings[2].size, (CaptureGeometry{1200, 720}));
    EXPECT_EQ(capture->region(), QRectF(100, 0, 2400, 1440)) << "set once past the probe";
    EXPECT_EQ(capture->width(), 1280) << "width and height stay until a writer is made";
}

TEST_F(CaptureStart, TheSizeLadderIsWalkedDownWithTheSameFileName)
{
    LogLines log;
    // The largest size's writer leaves a file behind as it gives up; the next one needs the name.
    refuse = [this](const CaptureEncoding& encoding) {
        if (encoding.size.width == 2560) {
            QFile leftover(file());
            leftover.open(QIODevice::WriteOnly);
            leftover.write("partial");
        }
        return encoding.size.width > 1280;
    };
    ASSERT_EQ(record(display(2560, 1440)), nullptr);

    EXPECT_EQ(paths, QStringList({file(), file(), file()}));
    EXPECT_EQ(log.lines, QStringList({QStringLiteral("encoder rejected 2560x1440; trying a smaller size"),
                                      QStringLiteral("encoder rejected 1920x1080; trying a smaller size")}));
    EXPECT_EQ(capture->width(), 1280);
    EXPECT_EQ(capture->height(), 720);
    EXPECT_EQ(screen.streams.size(), 1) << "a writer that cannot be made gets no stream";
    EXPECT_EQ(screen.lastStream()->configuration().width, 1280);
    EXPECT_TRUE(capture->started());
}

TEST_F(CaptureStart, WhenEverySizeIsRefusedTheStartFailsWithTheLastRefusal)
{
    LogLines log;
    refuse = [](const CaptureEncoding&) { return true; };
    const auto error = record(display(2560, 1440));
    EXPECT_EQ(domainOf(error), KavoError::errorDomain);
    EXPECT_EQ(errorText(error), QStringLiteral("This computer cannot encode the recording."));
    EXPECT_EQ(log.lines.last(), QStringLiteral("encoder rejected 1280x720; no smaller size"));
    EXPECT_EQ(log.lines.size(), 3);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(capture->width(), 1280) << "the last encoding's size";
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(CaptureStart, AWriterFailureBeforeTheFirstFrameRejectsThatSize)
{
    LogLines log;
    int made = 0;
    scriptStream = [&](FakeScreenCaptureStream& stream) {
        if (made++ > 0)
            stream.script = {frame(stream)};
    };
    auto running = launch(capture->start(display(1920, 1080), file()));
    ASSERT_EQ(writers.size(), 1u);
    ASSERT_TRUE(QFileInfo::exists(file())) << "the first writer made the file";
    const auto first = writers[0];
    first->queue().sync([&] {
        first->onFailure(std::make_exception_ptr(WriterError(WriterError::encodingFailed, QStringLiteral("refused"))));
    });
    ASSERT_TRUE(spinUntil([&] { return capture->failure() != nullptr; }));
    poll();
    ASSERT_EQ(writers.size(), 2u) << "the next size is tried";
    EXPECT_EQ(screen.streams[0]->stopCount(), 1);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("encoder rejected 1920x1080; trying a smaller size")})
        << qPrintable(log.lines.join(QLatin1Char('|')));
    EXPECT_EQ(paths, QStringList({file(), file()}));

    // The earlier writer is no longer the capture's: what it says is ignored.
    first->queue().sync([&] {
        first->onFailure(std::make_exception_ptr(StreamError(StreamError::internalError, QStringLiteral("late"))));
    });
    ASSERT_TRUE(spinUntil([&] { return capture->started().has_value(); }));
    clock.advance(100ms);
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    EXPECT_EQ(running.error(), nullptr) << qPrintable(errorText(running.error()));
    EXPECT_EQ(capture->width(), 1280);
    EXPECT_EQ(capture->failure(), nullptr);
    EXPECT_TRUE(told.isEmpty()) << "failures before the first frame are the start's own";
}

TEST_F(CaptureStart, AnExistingFileIsNeverTakenForARefusalNorDeleted)
{
    LogLines log;
    {
        QFile existing(file());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("someone else's video");
    }
    const auto error = record(display(2560, 1440));
    EXPECT_EQ(domainOf(error), WriterError::errorDomain);
    try {
        std::rethrow_exception(error);
    } catch (const WriterError& writerError) {
        EXPECT_EQ(writerError.code(), WriterError::fileExists);
    } catch (...) {
        ADD_FAILURE() << "not a writer error";
    }
    EXPECT_EQ(encodings.size(), 1u) << "no smaller size is tried";
    EXPECT_TRUE(log.lines.isEmpty());
    QFile existing(file());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("someone else's video"));
    EXPECT_FALSE(capture->stream());
}

TEST_F(CaptureStart, FailuresBeforeAWriterIsMadeLeaveNoStream)
{
    struct Case {
        const char* what;
        CaptureSource source;
        bool encodes;
        QString text;
    } cases[] = {
        {"no size fits", display(1, 1), true, QStringLiteral("This source cannot be recorded. Choose another window or display.")},
        {"no size passes the probe", display(1920, 1080), false, QStringLiteral("This computer cannot encode a video of this source.")},
    };
    for (const Case& c : cases) {
        capture->canEncode = [encodes = c.encodes](const CaptureEncoding&) { return encodes; };
        EXPECT_EQ(errorText(record(c.source)), c.text) << c.what;
        EXPECT_TRUE(screen.streams.isEmpty()) << c.what;
        EXPECT_TRUE(encodings.empty()) << c.what;
        EXPECT_FALSE(capture->stream()) << c.what;
    }
}

TEST_F(CaptureStart, ACaptureServiceFailureBeforeTheFirstFrameFailsAtOnce)
{
    // The stream cannot start: its error unchanged, the writer cancelled.
    scriptStream = [](FakeScreenCaptureStream& stream) {
        stream.startError = std::make_exception_ptr(StreamError(StreamError::failedToStart, QStringLiteral("no")));
    };
    auto error = record(display(2560, 1440));
    EXPECT_EQ(domainOf(error), StreamError::errorDomain);
    EXPECT_EQ(screen.streams.size(), 1) << "no smaller size is tried";
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());
    EXPECT_FALSE(QFileInfo::exists(file())) << "the cancelled writer takes its file away";
    EXPECT_TRUE(told.isEmpty());

    // The stream stops with an error while the first frame is awaited: told, and the start fails.
    scriptStream = [](FakeScreenCaptureStream&) {};
    auto running = launch(capture->start(display(2560, 1440), file()));
    screen.lastStream()->failWith(std::make_exception_ptr(StreamError(StreamError::noCaptureSource, QStringLiteral("gone"))));
    ASSERT_TRUE(spinUntil([&] { return capture->failure() != nullptr; }));
    poll();
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    EXPECT_EQ(domainOf(running.error()), StreamError::errorDomain);
    EXPECT_EQ(screen.streams.size(), 2);
    EXPECT_EQ(told, QStringList({QStringLiteral("error: gone"), QStringLiteral("text: ") + sourceGone}));
    EXPECT_FALSE(capture->stream());
}

TEST_F(CaptureStart, WithoutAFirstFrameTheStartGivesUpAfterAHundredPolls)
{
    scriptStream = [](FakeScreenCaptureStream&) {};
    auto running = launch(capture->start(display(64, 36), file()));
    for (int i = 0; i < 99; ++i)
        poll();
    EXPECT_FALSE(running.done()) << "99 polls";
    EXPECT_TRUE(capture->stream());
    poll();
    ASSERT_TRUE(running.done());
    EXPECT_EQ(errorText(running.error()), didNotStart);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(CaptureStart, ASecondStartIsRefusedWhileTheFirstIsUnderWay)
{
    // While the source is looked up.
    screen.content = oneWindowOnOneDisplay({100, 100, 640, 360});
    screen.hold();
    auto first = launch(capture->start(windowSource(7, {100, 100, 640, 360}), file()));
    EXPECT_EQ(errorText(record(display(64, 36))), QStringLiteral("Already recording"));
    scriptStream = [](FakeScreenCaptureStream&) {};
    screen.release();

    // While the first frame is awaited.
    ASSERT_TRUE(spinUntil([&] { return capture->stream() != nullptr; }));
    poll();
    EXPECT_EQ(errorText(record(display(64, 36))), QStringLiteral("Already recording"));
    EXPECT_EQ(screen.streams.size(), 1);
    EXPECT_FALSE(first.done());

    // The first goes on and records.
    const auto stream = screen.lastStream();
    stream->deliver(frame(*stream));
    ASSERT_TRUE(spinUntil([&] { return capture->started().has_value(); }));
    clock.advance(100ms);
    ASSERT_TRUE(spinUntil([&] { return first.done(); }));
    EXPECT_EQ(first.error(), nullptr) << qPrintable(errorText(first.error()));
    EXPECT_EQ(capture->stream(), stream);
}

TEST_F(CaptureStart, CancellingTheStartEndsTheFirstFrameWait)
{
    scriptStream = [](FakeScreenCaptureStream&) {};
    const Cancellation cancellation = Cancellation::create();
    auto running = launch(capture->start(display(64, 36), file(), cancellation));
    poll();
    cancellation.cancel();
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    EXPECT_EQ(domainOf(running.error()), CancelledError::errorDomain);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(clock.sleepers(), 0);
}

namespace {

const QString couldNotFinish = QStringLiteral("Capture could not finish. Any saved video remains in Movies/Kavo.");
const QString systemStopped = QStringLiteral(
    "The system stopped the capture. Recording stopped; the local capture was saved. Approve a new recording to continue.");

int mode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

using CaptureStop = CaptureFixture;

TEST_F(CaptureStop, StopFinishesValidatesAndKeepsItsResult)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    clock.advance(400ms);
    const QString stopped = runTask(capture->stop());
    EXPECT_EQ(stopped, file());
    EXPECT_EQ(capture->durationMs(), 500) << "from the first frame to the stop";
    EXPECT_EQ(mode(stopped), 0600);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);

    // Later calls give the same file and touch nothing again.
    QFile::setPermissions(stopped, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(runTask(capture->stop()), stopped);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_EQ(mode(stopped), 0640);
    EXPECT_TRUE(capture->started()) << "kept until the next start";
}

TEST_F(CaptureStop, SeveralCallersShareOneStop)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    auto first = launch(capture->stop());
    auto second = launch(capture->stop());
    auto third = launch(capture->stop());
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done() && third.done(); }));
    for (const auto* running : {&first, &second, &third}) {
        EXPECT_EQ(running->error(), nullptr) << qPrintable(errorText(running->error()));
        EXPECT_EQ(running->outcome->value, file());
    }
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
}

TEST_F(CaptureStop, StopBeforeAnyStartFailsEveryTime)
{
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(
            {
                try {
                    runTask(capture->stop());
                } catch (const KavoError& error) {
                    EXPECT_EQ(error.message(), couldNotFinish);
                    throw;
                }
            },
            KavoError);
    }
    EXPECT_TRUE(screen.streams.isEmpty());
}

TEST_F(CaptureStop, AStreamStoppedAfterTheFirstFrameIsToldToBothCallbacksInOrder)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    screen.lastStream()->failWith(
        std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, QStringLiteral("server gone"))));
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, QStringList({QStringLiteral("error: server gone"), QStringLiteral("text: ") + systemStopped}));
    EXPECT_TRUE(capture->stream()) << "the controller does not stop itself";

    // The writer itself is fine: the stop still gives the file.
    clock.advance(200ms);
    EXPECT_EQ(runTask(capture->stop()), file());
    EXPECT_EQ(capture->durationMs(), 300);
    EXPECT_EQ(told.size(), 2);
}

TEST_F(CaptureStop, AWriterFailureAfterTheFirstFrameIsToldAndNamesTheStop)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    const auto writer = writers.back();
    writer->queue().sync([&] {
        writer->onFailure(std::make_exception_ptr(WriterError(WriterError::encodingFailed, QStringLiteral("broken"))));
    });
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, QStringList({QStringLiteral("error: broken"), QStringLiteral("text: broken")}));

    // Finishing works, validation does not: the failure's own text.
    QFile::remove(file());
    try {
        runTask(capture->stop());
        ADD_FAILURE() << "the stop succeeded";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("broken"));
    }
}

TEST_F(CaptureStop, AFileThatDoesNotReadBackAsAVideoWithADurationFailsTheStop)
{
    // Something else takes the file's name while the writer writes on (to its own, unlinked
    // file): what is checked is what lies at the name.
    struct Case {
        const char* what;
        QByteArray format; // of the image put in its place; empty: bytes that are no media
        QString text;
    } cases[] = {
        {"a still image has no duration", "PNG", couldNotFinish + QStringLiteral(" The saved capture is incomplete.")},
        {"not media at all", {}, couldNotFinish + QStringLiteral(" The saved capture could not be read")},
    };
    for (const Case& c : cases) {
        QFile::remove(file());
        ASSERT_EQ(record(display(64, 36)), nullptr) << c.what;
        const QString other = directory.filePath(QStringLiteral("other"));
        if (c.format.isEmpty()) {
            QFile garbage(other);
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(4096, 'x'));
        } else {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::gray);
            ASSERT_TRUE(image.save(other, c.format.constData()));
        }
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()), 0);
        clock.advance(100ms);
        EXPECT_TRUE(errorText(stopError()).startsWith(c.text)) << c.what << ": " << qPrintable(errorText(stopError()));
        EXPECT_EQ(capture->durationMs(), 0) << c.what;
    }
}

TEST_F(CaptureStop, AStopDuringTheFirstFrameWaitEndsTheWait)
{
    scriptStream = [](FakeScreenCaptureStream&) {};
    auto start = launch(capture->start(display(64, 36), file()));
    poll();
    auto stop = launch(capture->stop());
    ASSERT_TRUE(spinUntil([&] { return stop.done(); }));
    EXPECT_EQ(errorText(stop.error()), couldNotFinish + QStringLiteral(" The recording has no frames."));

    // The wait sees at its next pass that its recording was stopped and fails with the start's
    // own text, not a cancellation's, leaving the stop's result to the stop.
    poll();
    ASSERT_TRUE(start.done());
    EXPECT_EQ(errorText(start.error()), QStringLiteral("Recording did not start. Check screen recording permission."));
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(errorText(stopError()), couldNotFinish + QStringLiteral(" The recording has no frames."));
}

// Ending the stream may fail; its error is ignored: the stop still finishes the file, and a
// failed start still fails with its own error.
TEST_F(CaptureStop, AStreamWhoseStopFailsStillEndsTheRecording)
{
    const auto refused = std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, {}));
    ASSERT_EQ(record(display(64, 36)), nullptr);
    screen.lastStream()->stopError = refused;
    clock.advance(400ms);
    EXPECT_EQ(runTask(capture->stop()), file());
    EXPECT_EQ(capture->durationMs(), 500);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());

    scriptStream = [refused](FakeScreenCaptureStream& stream) { stream.stopError = refused; };
    QFile::remove(file());
    auto start = launch(capture->start(display(64, 36), file()));
    for (int i = 0; i < Capture::firstFramePolls && !start.done(); ++i)
        poll();
    ASSERT_TRUE(start.done());
    EXPECT_EQ(errorText(start.error()), QStringLiteral("Recording did not start. Check screen recording permission."));
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());
}

TEST_F(CaptureStop, AStartThatFailsEarlyForgetsTheLastRecording)
{
    // A window recording with a timeline and a failure told during it.
    screen.content.windows = {{7, QStringLiteral("Window"),
                               ShareableApplication{QStringLiteral("test.app"), QStringLiteral("Test"), 42},
                               QRectF(100, 100, 640, 360), true}};
    screen.content.displays = {{1, QRectF(0, 0, 1920, 1080)}};
    windows.setWindows({{7, 42, QRectF(100, 100, 640, 360), 0, 1.0, QStringLiteral("Window"), true}});
    ASSERT_EQ(record(windowSource(7, {100, 100, 640, 360})), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !capture->layers().samples.isEmpty(); }));
    screen.lastStream()->failWith(std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, {})));
    ASSERT_TRUE(spinUntil([&] { return capture->failure() != nullptr; }));
    clock.advance(100ms);
    ASSERT_EQ(runTask(capture->stop()), file());
    ASSERT_GT(capture->durationMs(), 0);

    // The next start fails before a writer is attached.
    capture->canEncode = [](const CaptureEncoding&) { return false; };
    EXPECT_EQ(errorText(record(display(64, 36))), QStringLiteral("This computer cannot encode a video of this source."));
    EXPECT_EQ(capture->durationMs(), 0);
    EXPECT_FALSE(capture->started());
    EXPECT_FALSE(capture->startedMonotonic());
    EXPECT_EQ(capture->failure(), nullptr);
    EXPECT_TRUE(capture->layers().samples.isEmpty());
    try {
        runTask(capture->stop());
        ADD_FAILURE() << "the last recording's file was given again";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), couldNotFinish);
    }
}

namespace {

using Rect = CaptureLayers::Rect;

constexpr qint64 pid = 42;
const QRectF sharedFrame(400, 300, 800, 600);
// The window plus 200 points on every side, inside the 1920 x 1200 display.
const QRectF region(200, 100, 1200, 1000);

WindowInfo info(std::uint32_t number, qint64 owner, QRectF bounds, int layer = WindowLevel::normal, double alpha = 1.0)
{
    return WindowInfo{number, owner, bounds, layer, alpha, QStringLiteral("w%1").arg(number), true};
}

const WindowInfo sharedWindow = info(7, pid, sharedFrame);
const WindowInfo opaqueMenu = info(20, pid, {1150, 350, 160, 120}, WindowLevel::popUpMenu);

// Front to back, as the window server lists them.
QList<WindowInfo> crowdedDesktop()
{
    return {
        opaqueMenu,
        info(21, pid, {300, 350, 160, 120}, WindowLevel::popUpMenu, 0.5),   // see-through pop-up
        info(22, pid, {500, 850, 200, 100}, WindowLevel::popUpMenu, 0.97),  // just opaque enough
        info(30, 99, {450, 350, 300, 200}),                                  // another process over it
        info(23, pid, {600, 400, 20, 300}, WindowLevel::popUpMenu),          // 20 points wide
        info(24, pid, {450, 320, 200, 150}),                                 // in front of the shared one
        info(25, pid, {200, 100, 1200, 30}, WindowLevel::mainMenu),
        info(26, pid, {1300, 100, 100, 30}, WindowLevel::status),
        sharedWindow,
        info(27, pid, {420, 320, 300, 200}),                                 // a smaller one behind it
        info(28, pid, {300, 200, 1000, 800}),                                // a larger one behind it
        info(29, pid, {1500, 100, 100, 100}, WindowLevel::popUpMenu),        // outside the region
    };
}

const Rect sharedRect{0.1667, 0.2, 0.6667, 0.6, 0.0083, QStringLiteral("window")};
const Rect menuRect{0.7917, 0.25, 0.1333, 0.12, 0.01, QStringLiteral("popup")};

} // namespace

class CaptureLayerWatch : public CaptureFixture {
protected:
    void SetUp() override
    {
        CaptureFixture::SetUp();
        screen.content.windows = {{7, QStringLiteral("Window"),
                                   ShareableApplication{QStringLiteral("test.app"), QStringLiteral("Test"), pid},
                                   sharedFrame, true}};
        screen.content.displays = {{1, QRectF(0, 0, 1920, 1200)}};
    }

    void recordSharedWindow()
    {
        ASSERT_EQ(record(windowSource(7, sharedFrame)), nullptr);
        ASSERT_EQ(capture->region(), region);
        ASSERT_TRUE(spinUntil([&] { return !capture->layers().samples.isEmpty(); }));
    }

    // One pass of the watch.
    void pass() { clock.advance(33ms); }
};

TEST_F(CaptureLayerWatch, TheTimelineHoldsTheSharedApplicationsWindowsAndOpaquePopups)
{
    windows.setWindows(crowdedDesktop());
    recordSharedWindow();

    ASSERT_EQ(capture->layers().samples.size(), 1);
    const CaptureLayers::Sample& sample = capture->layers().samples[0];
    EXPECT_EQ(sample.atMs, 100) << "since the first frame";
    const QList<Rect> expected{
        {0.1833, 0.22, 0.25, 0.2, 0.0083, QStringLiteral("window")}, // the smaller window behind
        sharedRect,
        {0.25, 0.75, 0.1667, 0.1, 0.01, QStringLiteral("popup")}, // alpha 0.97
        menuRect,
    };
    ASSERT_EQ(sample.rects.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sample.rects[i], expected[i]) << "rect " << i << ": " << sample.rects[i].x << ' ' << sample.rects[i].y
                                                << ' ' << qPrintable(sample.rects[i].kind);
}

TEST_F(CaptureLayerWatch, ASampleIsAddedWhenTheRectanglesChangeUntilTheStop)
{
    windows.setWindows({sharedWindow});
    recordSharedWindow();
    EXPECT_EQ(windows.listReads(), 1) << "one read of the whole list per pass";

    pass(); // unchanged
    EXPECT_EQ(windows.listReads(), 2);
    EXPECT_EQ(capture->layers().samples.size(), 1);

    WindowInfo moved = sharedWindow;
    moved.bounds.translate(12, 0);
    windows.setWindows({moved});
    pass();
    ASSERT_EQ(capture->layers().samples.size(), 2);
    EXPECT_EQ(capture->layers().samples[1].atMs, 166 - 33) << "it moved within the last interval";
    EXPECT_EQ(capture->layers().samples[1].rects[0].x, 0.1767);

    // The wall clock steps back an hour; the timeline keeps counting from the first frame.
    clock.setNow(clock.now().addSecs(-3600));
    windows.setWindows({opaqueMenu, moved});
    pass();
    ASSERT_EQ(capture->layers().samples.size(), 3);
    EXPECT_EQ(capture->layers().samples[2].atMs, 199);
    EXPECT_EQ(capture->layers().samples[2].rects.last(), menuRect);
    EXPECT_EQ(capture->elapsedMs(), 199);

    const TaskHandle<void> watch = capture->layerWatch();
    ASSERT_TRUE(watch);
    clock.advance(1ms);
    ASSERT_EQ(runTask(capture->stop()), file());
    runTask(watch.join());
    const int reads = windows.listReads();
    windows.setWindows({sharedWindow});
    clock.advance(330ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(windows.listReads(), reads) << "the stop ended the watch";
    EXPECT_EQ(capture->layers().samples.size(), 3) << "the timeline stays until the next start";
}

// Any intersection counts, a shared edge too: a smaller window of the application behind the
// shared one that only touches its right edge is a sheet or panel beside it.
TEST_F(CaptureLayerWatch, AWindowThatOnlySharesAnEdgeWithTheSharedOneCounts)
{
    const WindowInfo besideIt = info(31, pid, {1200, 300, 200, 200});
    const WindowInfo apart = info(32, pid, {1201, 600, 150, 150});
    windows.setWindows({sharedWindow, besideIt, apart});
    recordSharedWindow();
    const QList<Rect> expected{{0.8333, 0.2, 0.1667, 0.2, 0.0083, QStringLiteral("window")}, sharedRect};
    EXPECT_EQ(capture->layers().samples[0].rects, expected);
}

// A list that cannot be read counts as no windows: the sample says so, and the next readable
// list brings the windows back.
TEST_F(CaptureLayerWatch, AnUnavailableWindowListCountsAsEmpty)
{
    windows.setWindows({sharedWindow});
    recordSharedWindow();
    windows.setUnavailable(true);
    pass();
    ASSERT_EQ(capture->layers().samples.size(), 2);
    EXPECT_TRUE(capture->layers().samples[1].rects.isEmpty());
    EXPECT_EQ(capture->layers().samples[1].atMs, 133 - 33) << "the shared window vanished within the interval";
    windows.setUnavailable(false);
    pass();
    ASSERT_EQ(capture->layers().samples.size(), 3);
    EXPECT_EQ(capture->layers().samples[2].rects, QList<Rect>{sharedRect});
}

TEST_F(CaptureLayerWatch, NoWatchWithoutTheWindowsOwner)
{
    // The window server does not know the window (any more): nothing to tell its pop-ups by.
    windows.setWindows({});
    ASSERT_EQ(record(windowSource(7, sharedFrame)), nullptr);
    EXPECT_EQ(capture->region(), region);
    EXPECT_FALSE(capture->layerWatch());
    QCoreApplication::processEvents();
    EXPECT_TRUE(capture->layers().samples.isEmpty());
    EXPECT_EQ(windows.listReads(), 0);
    EXPECT_EQ(windows.lookups(), 1);
}

} // namespace kavo::test
