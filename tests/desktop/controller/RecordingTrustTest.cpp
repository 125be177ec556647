// What a user can rely on in a recording of a real window: a crash keeps all but its last
// 2 s even when nothing moves, key frames come at most 2 s apart whatever the content, and the
// finished file declares its duration in a header that comes before the media.

#include "desktop/capture/TestWindows.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

CaptureSource windowSource(std::uint32_t window, const QRectF& frame)
{
    return CaptureSource{QStringLiteral("window-%1").arg(window), QStringLiteral("kavo_capture_windows — main"),
                         ContentFilter::forWindow(window, frame), int(frame.width()), int(frame.height()), {window}, {}};
}

// Waits until the scenario's own time has passed; nothing else is to be seen meanwhile.
bool waitUntil(std::chrono::nanoseconds hostTime)
{
    return spinUntil([&] { return SystemClock::hostTime() >= hostTime; }, 60s);
}

} // namespace

// The recorder is killed (SIGKILL, as a crash) while the window has not changed since the
// first frame: what FFmpeg decodes of the file reaches to within 2 s of the kill.
class KilledIdleRecording : public testing::TestWithParam<int> {};

TEST_P(KilledIdleRecording, DecodesUpToWithinTwoSecondsOfTheKill)
{
    const auto killAfter = std::chrono::seconds(GetParam());
    TestWindows program;
    const std::uint32_t window = program.open(QStringLiteral("still"), QRect(300, 200, 640, 400), QColor(40, 60, 210));
    QTemporaryDir directory;
    const QString file = directory.filePath(QStringLiteral("Kavo-KILLED.mp4"));

    QProcess recorder;
    recorder.setProgram(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/kavo_capture_recorder"));
    recorder.setArguments({QString::number(window), file});
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start();
    ASSERT_TRUE(recorder.waitForStarted(5000));
    QByteArray answer;
    ASSERT_TRUE(spinUntil([&] {
        answer += recorder.readAllStandardOutput();
        return answer.contains('\n');
    }, 60s));
    ASSERT_TRUE(answer.startsWith("recording ")) << answer.constData();
    const std::chrono::nanoseconds started(answer.mid(10).trimmed().toLongLong());

    ASSERT_TRUE(waitUntil(started + killAfter));
    ::kill(pid_t(recorder.processId()), SIGKILL);
    const auto killed = SystemClock::hostTime();
    ASSERT_TRUE(recorder.waitForFinished(5000));

    const Mp4Probe probe = Mp4Probe::read(file);
    ASSERT_TRUE(probe.opened) << "nothing decodable after " << GetParam() << " s";
    const double killedAt = std::chrono::duration<double>(killed - started).count();
    EXPECT_GE(probe.frameCount, 1);
    EXPECT_GE(probe.duration, killedAt - 2.0) << "killed at " << killedAt << " s";
}

INSTANTIATE_TEST_SUITE_P(Seconds, KilledIdleRecording, testing::Values(3, 7),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "s"; });

struct ContentCase {
    const char* name;
    bool animated;
};

class FinishedRecording : public testing::TestWithParam<ContentCase> {
protected:
    X11ScreenCapture screen;
    X11WindowServer server;
    SystemClock clock;
    QTemporaryDir directory;
    Capture controller{screen, server, clock};
};

// Idle (a window that never changes) and busy (one that repaints at 60 Hz), recorded for
// 5 s by the controller.
TEST_P(FinishedRecording, HasKeyFramesAtMostTwoSecondsApartAndItsDurationInTheHeader)
{
    const ContentCase& c = GetParam();
    TestWindows program;
    const std::uint32_t window = program.open(QStringLiteral("main"), QRect(300, 200, 640, 400), QColor(200, 40, 40));
    ASSERT_TRUE(spinUntil([&] { return server.window(window).has_value(); }));
    if (c.animated)
        program.animate(QStringLiteral("main"));
    const QString file = directory.filePath(QStringLiteral("Kavo-FINISHED.mp4"));
    runTask(controller.start(windowSource(window, server.window(window)->bounds), file), 60s);
    ASSERT_TRUE(waitUntil(*controller.startedMonotonic() + 5s));
    ASSERT_EQ(runTask(controller.stop(), 60s), file);

    const Mp4Probe probe = Mp4Probe::read(file);
    ASSERT_TRUE(probe.opened);
    if (c.animated)
        EXPECT_GT(probe.frameCount, 100);
    EXPECT_LE(probe.longestKeyFrameGap(), 2.0 + 1e-3);
    EXPECT_GE(probe.shortestKeyFrameGap(), 0.5) << "no doubled key frames";
    EXPECT_GE(probe.keyFrameTimes.size(), 3u);

    const Mp4Header header = Mp4Header::read(file);
    EXPECT_FALSE(header.fragmented());
    EXPECT_TRUE(header.indexFirst()) << "moov before the media";
    constexpr double oneFrameMs = 1000.0 / 60;
    EXPECT_NEAR(header.movieDuration * 1000, double(controller.durationMs()), oneFrameMs);
    EXPECT_NEAR(header.trackDuration * 1000, double(controller.durationMs()), oneFrameMs);
    EXPECT_GE(controller.durationMs(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Content, FinishedRecording,
                         testing::Values(ContentCase{"idle", false}, ContentCase{"busy", true}),
                         [](const testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

} // namespace kavo::test
