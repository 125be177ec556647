// What the floating bar costs while a recording runs: a still window recorded for a while
// with the bar shown in the recording state (its timer ticking every second), in the
// uploading state (its spinner turning), in the recording state with the tray's menu held
// open (its running time ticking), and with the bar hidden. It reports the GUI thread's CPU
// time and the X server's in each run, and the frames of each recording: the bar is left out
// of the capture, so its repaints must add no frame. Run it on the test desktop:
// scripts/desktop run -- build/release/bench/floating_bar_benchmark [seconds]
#include "ProcessFigures.h"
#include "Kavo/app/RecorderMenu.h"
#include "Kavo/capture/Capture.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"
#include "Kavo/platform/linux/x11/X11PanelHints.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/ui/bar/FloatingBarPanel.h"
#include "Kavo/ui/main/Theme.h"

#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using kavo::bench::cpuSeconds;
using kavo::bench::xServerPid;

using namespace std::chrono;

struct Run {
    double gui = 0;
    double server = 0;
    int frames = 0;
};

QCoro::Task<void> hold(seconds length)
{
    co_await kavo::SystemClock().sleep(length);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kavo::Theme::apply(app);
    const seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 60);
    const std::optional<qint64> server = xServerPid();
    if (!server) {
        std::fprintf(stderr, "no Xvfb serves DISPLAY: run it on the test desktop\n");
        return 1;
    }
    const QString guiThread = QStringLiteral("/proc/self/task/%1/stat").arg(long(syscall(SYS_gettid)));

    QTemporaryDir settings;
    QTemporaryDir library;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    kavo::X11ScreenCapture screen;
    kavo::X11WindowServer windows;
    kavo::SystemClock clock;
    kavo::test::FakeCredentialStore credentials;
    kavo::test::FakeDesktopControls controls;
    kavo::DesktopWorkspace workspace;
    kavo::X11PanelHints hints;
    kavo::StudioServices services{screen, windows, clock, credentials, controls,
                                  kavo::FloatingBarPanel::maker(&hints, {}, {QStringLiteral("kavo")})};
    services.workspace = &workspace;
    kavo::Studio studio(kavo::CaptureJournal(library.path()), services);

    QWidget still;
    still.setWindowTitle(QStringLiteral("Still"));
    still.setAutoFillBackground(true);
    QPalette palette = still.palette();
    palette.setColor(QPalette::Window, QColor(40, 120, 160));
    still.setPalette(palette);
    still.setGeometry(200, 300, 800, 500);
    still.show();
    const auto stillID = std::uint32_t(still.winId());
    std::optional<kavo::CaptureSource> source;
    kavo::test::spinUntil([&] {
        kavo::test::runTask(studio.refresh());
        for (const kavo::CaptureSource& listed : studio.sources())
            if (listed.windowIDs.contains(stillID))
                source = listed;
        return source.has_value();
    }, seconds(20));
    if (!source) {
        std::fprintf(stderr, "the still window was not listed\n");
        return 1;
    }

    // The tray's menu, held open over a corner away from the still window: its time ticks.
    kavo::RecorderMenu tray(studio, {});
    enum class Bar { recording, uploading, hidden, recordingWithMenu };
    const auto record = [&](Bar bar) {
        if (bar == Bar::recordingWithMenu) {
            tray.sync();
            tray.menu().popup(QPoint(1500, 40));
        }
        if (bar == Bar::hidden)
            studio.hideBar();
        else
            studio.showBar();
        // The bar's state only: the capture below is the model's own controller.
        studio.setRecording(bar == Bar::recording || bar == Bar::recordingWithMenu);
        studio.setUploading(bar == Bar::uploading);
        Run run;
        const QString file = library.filePath(QStringLiteral("run-%1.mp4").arg(int(bar)));
        kavo::test::runTask(studio.capture().start(*source, file));
        const double gui = cpuSeconds(guiThread);
        const double x = cpuSeconds(QStringLiteral("/proc/%1/stat").arg(*server));
        kavo::test::runTask(hold(length), length + seconds(30));
        run.gui = cpuSeconds(guiThread) - gui;
        run.server = cpuSeconds(QStringLiteral("/proc/%1/stat").arg(*server)) - x;
        const QString written = kavo::test::runTask(studio.capture().stop());
        studio.setRecording(false);
        studio.setUploading(false);
        tray.menu().hide();
        run.frames = kavo::test::Mp4Probe::read(written).frameCount;
        return run;
    };
    const Run timer = record(Bar::recording);
    const Run spinner = record(Bar::uploading);
    const Run hidden = record(Bar::hidden);
    const Run menu = record(Bar::recordingWithMenu);

    const double limit = 0.01 * double(length.count());
    std::printf("%-24s %8s %8s %8s %12s\n", "bar", "GUI s", "X s", "frames", "vs hidden s");
    bool within = true;
    for (const auto& [name, run] : {std::pair{"shown, recording", timer}, std::pair{"shown, uploading", spinner},
                                     std::pair{"shown, recording, menu", menu}, std::pair{"hidden", hidden}}) {
        const double difference = (run.gui + run.server) - (hidden.gui + hidden.server);
        std::printf("%-24s %8.2f %8.2f %8d %+12.2f\n", name, run.gui, run.server, run.frames, difference);
        within = within && difference < limit && std::abs(run.frames - hidden.frames) <= 1;
    }
    std::printf("over %lld s; the limit is %.2f s of CPU (1 %% of one core) and no added frame\n",
                static_cast<long long>(length.count()), limit);
    return within ? 0 : 2;
}
