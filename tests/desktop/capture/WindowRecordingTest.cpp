// A window recorded through the direct window path (the window alone) by the real writer,
// read back with FFmpeg and compared with the window's own screenshot.

#include "FrameCollector.h"
#include "TestWindows.h"

#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace kavo::test {

namespace {

// Video-range luma of a colour, BT.709.
double lumaOf(QRgb pixel)
{
    return 16 + 219 * (0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)) / 255;
}

} // namespace

// An odd-sized window (641 x 481) is recorded at 640 x 480: its last column and row are
// cropped, so neither edge of the video shows a dark column and nothing is scaled.
TEST(WindowRecording, OddSizedWindowHasNoBlackBorderColumns)
{
    TestWindows program;
    const auto window = program.openWindow(QStringLiteral("odd"), QRect(300, 200, 641, 481), QColor(220, 180, 40));
    X11WindowServer server;
    const QRectF bounds = server.window(window.xid).value_or(WindowInfo{}).bounds;
    ASSERT_EQ(bounds.size(), QSizeF(641, 481));
    const auto candidates = CaptureEncoding::candidates(bounds.width(), bounds.height(), 1.0);
    ASSERT_FALSE(candidates.empty());
    const CaptureEncoding encoding = candidates.front();
    ASSERT_EQ(encoding.size.width, 640);

    X11ScreenCapture capture;
    const ContentFilter filter = ContentFilter::forWindow(window.xid, bounds);
    StreamConfiguration own;
    own.width = int(bounds.width());
    own.height = int(bounds.height());
    own.showsCursor = false;
    const QImage screenshot = runTask(capture.screenshot(filter, own));
    ASSERT_EQ(screenshot.size(), QSize(641, 481));

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("window.mp4"));
    auto writer = std::make_shared<CaptureWriter>(path, encoding);
    std::atomic<bool> written = false;
    writer->onFirstFrame = [&written] { written = true; };
    StreamConfiguration configuration;
    writer->configure(configuration);
    configuration.showsCursor = false;
    StopRecorder recorder;
    auto stream = capture.makeStream(filter, configuration, &recorder);
    stream->addOutput(writer, writer->queue());
    runTask(stream->start());
    ASSERT_TRUE(spinUntil([&] { return written.load(); }));
    runTask(stream->stop());
    runTask(writer->finish(writer->now()));

    const Mp4Probe probe = Mp4Probe::read(path);
    ASSERT_EQ(probe.firstFrameLumaPlane.size(), QSize(640, 480));
    const QImage& video = probe.firstFrameLumaPlane;
    for (int column : {0, 1, 638, 639}) {
        for (int y = 8; y < 480; y += 16) {
            const double expected = lumaOf(screenshot.pixel(column, y));
            const int actual = qGray(video.pixel(column, y));
            ASSERT_NEAR(actual, expected, 8) << "column " << column << " row " << y;
        }
    }
}

} // namespace kavo::test
