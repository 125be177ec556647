#include "FrameCollector.h"
#include "TestWindows.h"

#include "Kavo/platform/CaptureExclusion.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <functional>
#include <QProcess>
#include <QPainter>
#include <QWidget>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

const QColor red(200, 40, 40);
const QColor blue(40, 60, 210);
const QColor green(30, 190, 60);
const QColor magenta(230, 20, 230);

class ColourWidget : public QWidget {
public:
    explicit ColourWidget(QColor colour) : m_colour(colour) { setAttribute(Qt::WA_OpaquePaintEvent); }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), m_colour);
        painted = true;
    }

private:
    QColor m_colour;
};

class CaptureStreamTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (stream)
            runTask(stream->stop());
        stream.reset();
    }

    ShareableDisplay display()
    {
        const auto content = runTask(capture.shareableContent(true, true));
        EXPECT_FALSE(content.displays.isEmpty());
        return content.displays.value(0);
    }

    QRectF boundsOf(std::uint32_t window) { return server.window(window).value_or(WindowInfo{}).bounds; }

    static StreamConfiguration configuration(QSizeF size, PixelFormat format = PixelFormat::bgra, bool cursor = false)
    {
        StreamConfiguration c;
        c.width = int(size.width());
        c.height = int(size.height());
        c.pixelFormat = format;
        c.showsCursor = cursor;
        return c;
    }

    void start(const ContentFilter& filter, const StreamConfiguration& c)
    {
        stream = capture.makeStream(filter, c, &recorder);
        stream->addOutput(collector, queue);
        runTask(stream->start());
    }

    // Waits for a complete frame that shows the colour at the point.
    bool awaitColour(QPoint at, const QColor& colour)
    {
        return spinUntil([&] {
            const auto frame = collector->lastComplete();
            return frame.pixels && near(FrameCollector::colourAt(*frame.pixels, at), colour);
        });
    }

    X11ScreenCapture capture;
    X11WindowServer server;
    SerialQueue queue{QStringLiteral("capture-test-output")};
    std::shared_ptr<FrameCollector> collector = std::make_shared<FrameCollector>();
    StopRecorder recorder;
    std::shared_ptr<CaptureStream> stream;
};

} // namespace

TEST_F(CaptureStreamTest, WindowStreamShowsTheWindowAndIdlesWhileNothingChanges)
{
    TestWindows program;
    const auto window = program.openWindow(QStringLiteral("shared"), QRect(200, 200, 320, 240), red);
    const QRectF bounds = boundsOf(window.xid);
    start(ContentFilter::forWindow(window.xid, bounds), configuration(bounds.size(), PixelFormat::nv12));

    ASSERT_TRUE(awaitColour(QPoint(160, 120), red));
    const auto first = collector->lastComplete();
    EXPECT_EQ(first.pixels->format, PixelFormat::nv12);
    EXPECT_EQ(first.pixels->width, 320);
    EXPECT_EQ(first.pixels->height, 240);
    EXPECT_TRUE(near(FrameCollector::colourAt(*first.pixels, QPoint(2, 2)), red));

    // Nothing changes: idle frames, no new pixels.
    const int completeBefore = collector->count(FrameStatus::complete);
    const int idleBefore = collector->count(FrameStatus::idle);
    ASSERT_TRUE(spinUntil([&] { return collector->count(FrameStatus::idle) >= idleBefore + 10; }));
    EXPECT_EQ(collector->count(FrameStatus::complete), completeBefore);

    program.setColour(QStringLiteral("shared"), blue);
    ASSERT_TRUE(awaitColour(QPoint(160, 120), blue));

    // Host-clock times, increasing, at most one frame per 1/60 s (paced on a grid of 1/60 s,
    // so one frame may come a little early after one that came a little late).
    const auto frames = collector->frames();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].time && frames[i - 1].time);
        EXPECT_GE(*frames[i].time - *frames[i - 1].time, 12ms);
    }
    if (frames.size() > 30) {
        const auto span = *frames.back().time - *frames[frames.size() - 31].time;
        EXPECT_GE(span, 30 * (1000ms / 60) - 2ms);
    }
    const auto now = std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch());
    EXPECT_LE(*frames.back().time, now);
    EXPECT_GT(*frames.back().time, now - 5s);

    // After stop returns, nothing reaches the output: a second stream of the same window goes
    // on delivering frames meanwhile, and the stopped one adds none.
    runTask(stream->stop());
    const auto delivered = collector->frames().size();
    auto witness = std::make_shared<FrameCollector>();
    SerialQueue witnessQueue{QStringLiteral("capture-test-witness")};
    auto running = capture.makeStream(ContentFilter::forWindow(window.xid, bounds), configuration(bounds.size()), nullptr);
    running->addOutput(witness, witnessQueue);
    runTask(running->start());
    program.setColour(QStringLiteral("shared"), green);
    EXPECT_TRUE(spinUntil([&] { return witness->frames().size() >= 10; }));
    runTask(running->stop());
    queue.sync([] {});
    EXPECT_EQ(collector->frames().size(), delivered);
    EXPECT_EQ(recorder.calls, 0);
}

TEST_F(CaptureStreamTest, WindowStreamShowsACoveredWindowWithoutItsCover)
{
    TestWindows program;
    TestWindows other;
    const auto window = program.openWindow(QStringLiteral("shared"), QRect(200, 200, 320, 240), red);
    other.openWindow(QStringLiteral("cover"), QRect(260, 260, 200, 120), blue);
    const QRectF bounds = boundsOf(window.xid);
    start(ContentFilter::forWindow(window.xid, bounds), configuration(bounds.size()));
    // Already the first frame: a recording must not start with the cover's hole in it.
    ASSERT_TRUE(spinUntil([&] { return collector->lastComplete().pixels != nullptr; }));
    const auto frames = collector->frames();
    const auto first = std::find_if(frames.begin(), frames.end(),
                                    [](const CaptureFrame& f) { return f.status == FrameStatus::complete; });
    EXPECT_TRUE(near(FrameCollector::colourAt(*first->pixels, QPoint(160, 120)), red));
}

TEST_F(CaptureStreamTest, ApplicationFrameShowsItsPopUpButNotACoveringWindowOfAnother)
{
    TestWindows program;
    TestWindows other;
    const auto window = program.openWindow(QStringLiteral("shared"), QRect(100, 100, 500, 400), red);
    const auto cover = other.openWindow(QStringLiteral("cover"), QRect(300, 250, 500, 400), blue);
    const auto [menu, menuRect] = program.openMenu(QStringLiteral("shared"), green);
    const QRectF shared = boundsOf(window.xid);
    const QRectF covering = boundsOf(cover.xid);
    const ShareableDisplay screen = display();
    start(ContentFilter::forApplication(screen.displayID, screen.frame, program.pid(), QStringLiteral("test")),
          configuration(screen.frame.size()));

    // Where the other application's window covers the shared one, the shared one shows.
    const QPoint overlap = shared.intersected(covering).center().toPoint();
    ASSERT_TRUE(awaitColour(overlap, red));
    const auto frame = collector->lastComplete();
    // The other application's window itself is not drawn at all.
    const QPoint coverOnly = QPoint(int(covering.right()) - 10, int(covering.bottom()) - 10);
    EXPECT_TRUE(near(FrameCollector::colourAt(*frame.pixels, coverOnly), Qt::black));
    // The menu of the shared application is, over its window and beyond it.
    const QPoint inMenu(menuRect.center().x(), menuRect.bottom() - 10);
    EXPECT_TRUE(near(FrameCollector::colourAt(*frame.pixels, inMenu), green))
        << FrameCollector::colourAt(*frame.pixels, inMenu).name().toStdString();
    (void)menu;
}

TEST_F(CaptureStreamTest, ExcludedWindowNeverAppearsInADisplayFrame)
{
    TestWindows program;
    program.openWindow(QStringLiteral("below"), QRect(100, 100, 600, 400), red);
    ColourWidget own(magenta);
    own.setWindowFlag(Qt::FramelessWindowHint);
    own.setGeometry(250, 200, 200, 150);
    own.show();
    ASSERT_TRUE(spinUntil([&] { return own.painted; }));
    const QPoint inside = own.geometry().center();
    const ShareableDisplay screen = display();

    // Shared, the window shows in a still of the display (once the server has its pixels)...
    auto c = configuration(screen.frame.size());
    QImage still;
    EXPECT_TRUE(spinUntil([&] {
        still = runTask(capture.screenshot(ContentFilter::forDisplay(screen.displayID, screen.frame), c));
        return near(QColor(still.pixel(inside)), magenta);
    }));

    // ...with sharing "none" it never does: what lies below shows instead.
    CaptureExclusion::exclude(std::uint32_t(own.winId()));
    start(ContentFilter::forDisplay(screen.displayID, screen.frame), c);
    ASSERT_TRUE(awaitColour(inside, red));
    // Its own changes must not bring it back: it repaints, and the stream goes on for a dozen
    // frames after that.
    own.painted = false;
    own.update();
    ASSERT_TRUE(spinUntil([&] { return own.painted; }));
    const auto seen = collector->frames().size();
    EXPECT_TRUE(spinUntil([&] { return collector->frames().size() >= seen + 12; }));
    for (const auto& frame : collector->frames()) {
        if (frame.pixels) {
            EXPECT_FALSE(near(FrameCollector::colourAt(*frame.pixels, inside), magenta));
        }
    }
    still = runTask(capture.screenshot(ContentFilter::forDisplay(screen.displayID, screen.frame), c));
    EXPECT_TRUE(near(QColor(still.pixel(inside)), red));
    CaptureExclusion::include(std::uint32_t(own.winId()));
}

TEST_F(CaptureStreamTest, CursorIsDrawnOnlyWhenAsked)
{
    TestWindows program;
    const auto window = program.openWindow(QStringLiteral("plain"), QRect(300, 300, 300, 200), red);
    const QRectF bounds = boundsOf(window.xid);
    const QPoint pointer = bounds.center().toPoint();
    QCursor::setPos(pointer);
    ASSERT_TRUE(spinUntil([&] { return QCursor::pos() == pointer; }));
    const ShareableDisplay screen = display();

    const struct {
        const char* name;
        ContentFilter filter;
        QSizeF size;
        QPoint pointerInFrame;
    } sources[] = {
        {"window", ContentFilter::forWindow(window.xid, bounds), bounds.size(), pointer - bounds.topLeft().toPoint()},
        {"display", ContentFilter::forDisplay(screen.displayID, screen.frame), screen.frame.size(), pointer},
    };
    // Pixels around the pointer that are not the window's colour.
    auto differing = [&](const FrameBuffer& pixels, QPoint at) {
        int count = 0;
        for (int dy = -4; dy <= 16; ++dy)
            for (int dx = -4; dx <= 16; ++dx)
                if (!near(FrameCollector::colourAt(pixels, at + QPoint(dx, dy)), red, 40))
                    ++count;
        return count;
    };
    for (const auto& source : sources) {
        for (const bool cursor : {false, true}) {
            SCOPED_TRACE(std::string(source.name) + (cursor ? " with cursor" : " without cursor"));
            collector->clear();
            start(source.filter, configuration(source.size, PixelFormat::bgra, cursor));
            ASSERT_TRUE(spinUntil([&] { return collector->lastComplete().pixels != nullptr; }));
            const int count = differing(*collector->lastComplete().pixels, source.pointerInFrame);
            if (cursor)
                EXPECT_GT(count, 5);
            else
                EXPECT_EQ(count, 0);
            runTask(stream->stop());
            stream.reset();
        }
    }
}

TEST_F(CaptureStreamTest, DestroyedWindowStopsTheStreamWithNoCaptureSource)
{
    TestWindows program;
    const auto window = program.openWindow(QStringLiteral("doomed"), QRect(200, 200, 320, 240), red);
    const QRectF bounds = boundsOf(window.xid);
    start(ContentFilter::forWindow(window.xid, bounds), configuration(bounds.size()));
    ASSERT_TRUE(awaitColour(QPoint(10, 10), red));

    program.close(QStringLiteral("doomed"));
    ASSERT_TRUE(spinUntil([&] { return recorder.calls > 0; }));
    // The stream tells its end once, after its capture has ended: anything more it told is
    // queued by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, 1);
    try {
        std::rethrow_exception(recorder.error);
    } catch (const StreamError& error) {
        EXPECT_EQ(error.code(), StreamError::noCaptureSource);
    }
}

TEST(X11CaptureStreamConnection, LostXServerStopsTheStreamWithSystemStopped)
{
    // A private X server of its own, so that losing it harms nothing else. It picks a free
    // display number itself and says which on its standard output.
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(5000));
    QByteArray number;
    ASSERT_TRUE(spinUntil([&] {
        server.waitForReadyRead(10);
        number += server.readAllStandardOutput();
        return number.endsWith('\n');
    }));
    const QByteArray display = ":" + number.trimmed();

    X11ScreenCapture capture(display);
    const auto content = runTask(capture.shareableContent(true, true));
    ASSERT_FALSE(content.displays.isEmpty());
    StopRecorder recorder;
    SerialQueue queue(QStringLiteral("capture-test-output"));
    auto collector = std::make_shared<FrameCollector>();
    StreamConfiguration configuration;
    configuration.width = 640;
    configuration.height = 480;
    auto stream = capture.makeStream(ContentFilter::forDisplay(content.displays[0].displayID, content.displays[0].frame),
                                     configuration, &recorder);
    stream->addOutput(collector, queue);
    runTask(stream->start());
    ASSERT_TRUE(spinUntil([&] { return collector->lastComplete().pixels != nullptr; }));

    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.calls > 0; }));
    EXPECT_EQ(recorder.calls, 1);
    try {
        std::rethrow_exception(recorder.error);
    } catch (const StreamError& error) {
        EXPECT_EQ(error.code(), StreamError::systemStoppedStream);
    }
    runTask(stream->stop());
}

TEST_F(CaptureStreamTest, DisplayGoneStopsTheStreamWithNoCaptureSource)
{
    // A monitor of its own, made and taken away with RandR.
    auto xrandr = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xrandr"), arguments);
        return process.waitForFinished(5000) && process.exitCode() == 0;
    };
    const QString name = QStringLiteral("kavo-capture-test");
    ASSERT_TRUE(xrandr({QStringLiteral("--setmonitor"), name, QStringLiteral("640/160x480/120+100+100"),
                        QStringLiteral("none")}));
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] { xrandr({QStringLiteral("--delmonitor"), name}); }};

    const auto content = runTask(capture.shareableContent(true, true));
    const auto added = std::find_if(content.displays.begin(), content.displays.end(),
                                    [](const ShareableDisplay& d) { return d.frame == QRectF(100, 100, 640, 480); });
    ASSERT_NE(added, content.displays.end());
    start(ContentFilter::forDisplay(added->displayID, added->frame), configuration(added->frame.size()));
    ASSERT_TRUE(spinUntil([&] { return collector->lastComplete().pixels != nullptr; }));

    ASSERT_TRUE(xrandr({QStringLiteral("--delmonitor"), name}));
    ASSERT_TRUE(spinUntil([&] { return recorder.calls > 0; }));
    EXPECT_EQ(recorder.calls, 1);
    try {
        std::rethrow_exception(recorder.error);
    } catch (const StreamError& error) {
        EXPECT_EQ(error.code(), StreamError::noCaptureSource);
    }
}

TEST_F(CaptureStreamTest, StartFailsForASourceThatIsNotThere)
{
    const struct {
        const char* name;
        ContentFilter filter;
    } cases[] = {
        {"window", ContentFilter::forWindow(0x7ffffff0, QRectF(0, 0, 100, 100))},
        {"display", ContentFilter::forDisplay(0x7ffffff0, QRectF(0, 0, 100, 100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto failing = capture.makeStream(c.filter, configuration(QSizeF(100, 100)), &recorder);
        try {
            runTask(failing->start());
            ADD_FAILURE() << "started";
        } catch (const StreamError& error) {
            EXPECT_EQ(error.code(), StreamError::noCaptureSource);
        }
    }
    EXPECT_EQ(recorder.calls, 0);
}

} // namespace kavo::test
