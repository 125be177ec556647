#include "CaptureFixture.h"

#include "Kavo/platform/CancelledError.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/WriterError.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace kavo::test
