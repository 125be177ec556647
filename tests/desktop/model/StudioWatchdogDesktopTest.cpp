// A window recording whose program dies: the capture goes on recording the region, so the
// watchdog is what ends the recording, with the closed-window text and a file that plays.
#include "StudioDesktopFixture.h"

#include "desktop/capture/TestWindows.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureGuards.h"

#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <csignal>

namespace kavo::test {

using namespace std::chrono_literals;

using StudioWatchdogOnTheDesktop = StudioDesktopTest;

TEST_F(StudioWatchdogOnTheDesktop, AKilledProgramsWindowEndsTheRecordingWithinOnePeriod)
{
    TestWindows program;
    const std::uint32_t window = program.open(QStringLiteral("recorded"), QRect(200, 150, 640, 400), QColor(200, 120, 30));
    const QString id = QStringLiteral("window-%1").arg(window);
    ASSERT_TRUE(spinUntil([&] {
        runTask(studio->refresh());
        studio->setSelection(id);
        return studio->selectedSource().has_value();
    }, 30s));
    const CaptureSource source = *studio->selectedSource();
    LocalCapture record;
    record.id = QUuid::createUuid();
    record.stage = LocalCapture::Stage::recording;
    const QString file = studio->journal().file(record);
    runTask(studio->capture().start(source, file), 60s);
    studio->setConnected(true);
    studio->setRecording(true);
    studio->setStatus(QStringLiteral("Recording ") + source.title);
    studio->watch(source, studio->connectionGeneration);

    // A second of video, then the program dies as in a crash.
    ASSERT_TRUE(spinUntil([&] { return studio->capture().elapsedMs().value_or(0) >= 1000; }, 30s));
    ::kill(pid_t(program.pid()), SIGKILL);
    const auto killed = SystemClock::hostTime();
    const QString closed = CaptureGuards::message(SourcePresence::windowClosed).value();
    ASSERT_TRUE(spinUntil([&] { return studio->status() == closed; }, 30s)) << qPrintable(studio->status());
    const double seconds = std::chrono::duration<double>(SystemClock::hostTime() - killed).count();
    std::printf("recording ended %.2f s after the kill\n", seconds);
    // The watchdog looks every 3 s; the listing and the stop come on top on a loaded machine.
    EXPECT_LT(seconds, 2.0 * std::chrono::duration<double>(CaptureGuards::watchInterval).count());
    ASSERT_TRUE(spinUntil([&] { return !studio->recording(); }, 30s));
    EXPECT_FALSE(studio->connected());
    EXPECT_EQ(studio->saved(), file);

    const Mp4Probe probe = Mp4Probe::read(file);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.codec, QStringLiteral("h264"));
    EXPECT_GE(probe.frameCount, 1);
    EXPECT_GE(probe.duration, 1.0);

    // The library shows it with a picture of the window while it was alive.
    record.stage = LocalCapture::Stage::saved;
    runTask(studio->thumbnail(record), 60s);
    ASSERT_TRUE(studio->thumbnails().contains(record.id));
    const QImage thumbnail = studio->thumbnails()[record.id];
    EXPECT_LE(thumbnail.width(), 240);
    EXPECT_LE(thumbnail.height(), 160);
    const QColor middle = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
    EXPECT_NEAR(middle.red(), 200, 24);
    EXPECT_NEAR(middle.green(), 120, 24);
    EXPECT_NEAR(middle.blue(), 30, 24);
}

} // namespace kavo::test
