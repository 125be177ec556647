#include "CaptureFixture.h"

#include "Kavo/platform/WindowLevel.h"

namespace kavo::test {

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
