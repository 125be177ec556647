// The capture controller on the test desktop: the X11 capture service, window list and the
// real writer, recording windows of the capture test program.

#include "desktop/capture/TestWindows.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/capture/LocalCapture.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

const QColor red(200, 40, 40);
const QColor blue(40, 60, 210);
const QColor green(30, 190, 60);

class CaptureOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    void TearDown() override
    {
        const TaskHandle<void> watch = controller.layerWatch();
        if (controller.stream()) {
            try {
                runTask(controller.stop());
            } catch (...) {
            }
        }
        runTask(watch.join());
    }

    QRectF boundsOf(std::uint32_t window) { return server.window(window).value_or(WindowInfo{}).bounds; }

    ShareableDisplay displayOf(const QRectF& frame)
    {
        const ShareableContent content = runTask(screen.shareableContent(true, true));
        for (const auto& display : content.displays)
            if (display.frame.contains(frame.center()))
                return display;
        ADD_FAILURE() << "no display holds the window";
        return {};
    }

    static CaptureSource windowSource(std::uint32_t window, const QRectF& frame)
    {
        return CaptureSource{QStringLiteral("window-%1").arg(window),
                             QStringLiteral("kavo_capture_windows — main"),
                             ContentFilter::forWindow(window, frame),
                             int(frame.width()),
                             int(frame.height()),
                             {window},
                             {}};
    }

    // Waits until the window server lists the window where it settled, or no longer on screen.
    bool settles(std::uint32_t window, bool onScreen)
    {
        return spinUntil([&] {
            const auto info = server.window(window);
            return info && info->onScreen == onScreen;
        });
    }

    QString file() const { return directory.filePath(QStringLiteral("Kavo-DESKTOP.mp4")); }

    X11ScreenCapture screen;
    X11WindowServer server;
    SystemClock clock;
    QTemporaryDir directory;
    Capture controller{screen, server, clock};
};

} // namespace

TEST_F(CaptureOnTheDesktop, AWindowWithItsPopupMenuIsRecordedWithItsRegionAndTimeline)
{
    TestWindows program;
    TestWindows otherProgram;
    const std::uint32_t main = program.open(QStringLiteral("main"), QRect(300, 200, 640, 400), red);
    ASSERT_TRUE(settles(main, true));
    // Another process's window over the shared one: it is neither recorded nor in the timeline.
    const std::uint32_t cover = otherProgram.open(QStringLiteral("cover"), QRect(500, 300, 300, 200), green);
    ASSERT_TRUE(settles(cover, true));
    const auto [menu, menuRect] = program.openMenu(QStringLiteral("main"), blue);
    ASSERT_TRUE(settles(menu, true));

    const QRectF mainBounds = boundsOf(main);
    const QRectF menuBounds = boundsOf(menu);
    ASSERT_GT(menuBounds.right(), mainBounds.right()) << "the menu spills over the window's edge";
    const ShareableDisplay display = displayOf(mainBounds);
    const QRectF region = CaptureLayers::region(mainBounds, display.frame);

    runTask(controller.start(windowSource(main, mainBounds), file()));
    ASSERT_TRUE(controller.stream());
    EXPECT_EQ(controller.region(), region);
    const ContentFilter& filter = controller.stream()->filter();
    EXPECT_EQ(filter.kind, ContentFilter::Kind::applicationOnDisplay);
    EXPECT_EQ(filter.pid, program.pid());
    EXPECT_EQ(filter.displayID, display.displayID);
    EXPECT_EQ(controller.stream()->configuration().sourceRect, region.translated(-display.frame.topLeft()));
    EXPECT_EQ(controller.width(), int(region.width()) & ~1);
    EXPECT_EQ(controller.height(), int(region.height()) & ~1);

    // Back-most first: the shared window, then its menu; nothing of the other process.
    const QList<CaptureLayers::Rect> expected = CaptureLayers::rects(
        {{mainBounds, Capture::windowRadius, QStringLiteral("window")},
         {menuBounds, Capture::popupRadius, QStringLiteral("popup")}},
        region);
    ASSERT_EQ(expected.size(), 2);
    ASSERT_TRUE(spinUntil([&] {
        const auto& samples = controller.layers().samples;
        return !samples.isEmpty() && samples.last().rects == expected;
    }, 5s)) << "last sample: " << controller.layers().samples.value(controller.layers().samples.size() - 1).rects.size()
            << " rects";
    // Once every window has been seen, each pass of the watch costs one round trip.
    spinUntil([] { return false; }, 200ms);
    for (int pass = 0; pass < 10; ++pass) {
        spinUntil([] { return false; }, 40ms);
        EXPECT_EQ(server.lastRoundTrips(), 1) << "pass " << pass;
    }

    const QString recorded = runTask(controller.stop());
    EXPECT_EQ(recorded, file());
    EXPECT_GT(controller.durationMs(), 0);
    const Mp4Probe probe = Mp4Probe::read(recorded);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.width, controller.width());
    EXPECT_EQ(probe.height, controller.height());

    // What the manifest gets: every sample shows the window and the pop-up, and no third
    // rectangle (the other process's window) ever appears.
    const CaptureLayers layers = controller.layers();
    ASSERT_FALSE(layers.samples.isEmpty());
    for (const auto& sample : layers.samples) {
        EXPECT_LE(sample.rects.size(), 2) << "at " << sample.atMs;
        for (const auto& rect : sample.rects)
            EXPECT_TRUE(expected.contains(rect)) << "at " << sample.atMs << ": " << rect.x << ' ' << rect.y << ' '
                                                 << qPrintable(rect.kind);
    }
    LocalCapture manifest{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), LocalCapture::Stage::saved,
                          controller.durationMs(), controller.width(), controller.height(), std::nullopt,
                          std::nullopt, layers};
    const QJsonObject json = QJsonDocument::fromJson(manifest.toJson()).object();
    const QJsonArray rects = json.value(QLatin1String("layers"))[QLatin1String("samples")]
                                 .toArray()
                                 .last()[QLatin1String("rects")]
                                 .toArray();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[0][QLatin1String("kind")].toString(), QStringLiteral("window"));
    EXPECT_EQ(rects[1][QLatin1String("kind")].toString(), QStringLiteral("popup"));
    EXPECT_EQ(LocalCapture::fromJson(manifest.toJson())->layers, layers);
}

// A minimised window has no pixels on X11: it is recorded alone (its surroundings are not on
// screen either), its stream sends no complete frame, and the start gives up after the
// hundred polls of the first-frame wait.
TEST_F(CaptureOnTheDesktop, AMinimisedWindowIsRecordedAloneAndGivesNoFirstFrame)
{
    TestWindows program;
    const std::uint32_t main = program.open(QStringLiteral("main"), QRect(300, 200, 640, 400), red);
    ASSERT_TRUE(settles(main, true));
    const QRectF bounds = boundsOf(main);
    program.minimize(QStringLiteral("main"));
    ASSERT_TRUE(settles(main, false));

    try {
        runTask(controller.start(windowSource(main, bounds), file()), 30s);
        ADD_FAILURE() << "a minimised window started recording";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Recording did not start. Check screen recording permission."));
    }
    EXPECT_FALSE(controller.region()) << "alone, without its surroundings";
    EXPECT_FALSE(controller.stream());
}

} // namespace kavo::test
