// What one frame of a window capture costs: reading a 1920x1080 window's own pixmap with
// MIT-SHM (a window recorded alone), composing it with XRender into a frame first (a display
// or an application's windows), scaling, the conversion to NV12, and one read of the window
// list, each timed over many passes, with the X server's CPU time beside ours.
//
//   scripts/desktop run -- build/release/bench/capture_compose_benchmark [passes]   (default 600)

#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/CaptureStreamOutput.h"
#include "Kavo/platform/task/SerialQueue.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/CompositionPlan.h"
#include "Kavo/platform/linux/x11/FrameConverter.h"
#include "Kavo/platform/linux/x11/X11Compositor.h"
#include "Kavo/platform/linux/x11/X11Connection.h"
#include "Kavo/platform/linux/x11/X11Displays.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/linux/x11/X11WindowStack.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

using namespace std::chrono_literals;

// Counts what a stream delivers.
class Counter final : public kavo::CaptureStreamOutput {
public:
    void stream(kavo::CaptureStream&, const kavo::CaptureFrame& frame) override
    {
        if (frame.status == kavo::FrameStatus::complete)
            ++complete;
        else
            ++other;
    }
    std::atomic<int> complete{0};
    std::atomic<int> other{0};
};

class Picture : public QWidget {
public:
    // Repaints itself in another colour every 1/60 s, as a video or a game would.
    void animate()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / 60);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_hue;
            repaint();
            ++paints;
        });
        m_timer.start();
    }
    int paints = 0;

    Picture()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, 1920, 1080);
    }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor::fromHsv(m_hue % 360, 160, 200));
        gradient.setColorAt(1, QColor(200, 120, 60));
        painter.fillRect(rect(), gradient);
        painted = true;
    }

private:
    QTimer m_timer;
    int m_hue = 200;
};

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The X server's own CPU time, found through the display's lock file.
double serverSeconds()
{
    QByteArray display = qgetenv("DISPLAY");
    const int colon = display.indexOf(':');
    const QByteArray number = display.mid(colon + 1).split('.').value(0);
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number)));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray pid = lock.readAll().trimmed();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return (fields.value(13).toDouble() + fields.value(14).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Timing {
    double wallMs;
    double ownMs;
    double serverMs;
};

template <typename Work>
Timing time(int passes, Work work)
{
    const double server = serverSeconds();
    const double own = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = kavo::SystemClock::hostTime();
    for (int i = 0; i < passes; ++i)
        work();
    const auto wall = kavo::SystemClock::hostTime() - start;
    return {double(wall.count()) / 1e6 / passes, (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - own) * 1e3 / passes,
            (serverSeconds() - server) * 1e3 / passes};
}

void print(const char* what, const Timing& t)
{
    std::printf("%-40s %7.3f ms wall  %7.3f ms own CPU  %7.3f ms X server CPU\n", what, t.wallMs, t.ownMs, t.serverMs);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;

    Picture picture;
    picture.show();
    while (!picture.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    const auto window = std::uint32_t(picture.winId());

    kavo::X11Connection connection;
    kavo::X11WindowStack stack(connection);
    kavo::X11Compositor compositor(connection);
    auto entries = stack.read();
    const auto displays = kavo::X11Displays::read(connection);
    if (!entries || !displays) {
        std::fprintf(stderr, "the X server did not answer\n");
        return 1;
    }
    const auto filter = kavo::ContentFilter::forWindow(window, QRectF(0, 0, 1920, 1080));
    compositor.redirect(filter, *entries);
    kavo::StreamConfiguration configuration;
    configuration.width = 1920;
    configuration.height = 1080;
    configuration.showsCursor = false;
    const auto scene = compositor.scene(*entries, *displays, false);
    const auto plan = kavo::CompositionPlan::make(filter, configuration, scene);
    if (plan.outcome != kavo::CompositionPlan::Outcome::compose || plan.draws.size() != 1) {
        std::fprintf(stderr, "the window is not composable\n");
        return 1;
    }
    compositor.compose(plan); // the output pixmap and shared memory are made once

    std::printf("%d passes, window %ux%u\n", passes, unsigned(plan.draws[0].to.width()),
                unsigned(plan.draws[0].to.height()));
    std::optional<kavo::X11Compositor::Image> image;
    print("window alone: MIT-SHM read of its pixmap", time(passes, [&] { image = compositor.compose(plan); }));

    // The same window through an XRender composition into the frame, as for a display or an
    // application's windows.
    const auto application = kavo::ContentFilter::forApplication(displays->first().displayID, displays->first().frame,
                                                                  QCoreApplication::applicationPid(), {});
    compositor.redirect(application, *entries);
    const auto composed = kavo::CompositionPlan::make(application, configuration, scene);
    compositor.compose(composed);
    print("XRender compose + MIT-SHM read, 1920x1080", time(passes, [&] { compositor.compose(composed); }));

    auto half = configuration;
    half.width = 960;
    half.height = 540;
    const auto scaled = kavo::CompositionPlan::make(filter, half, scene);
    compositor.compose(scaled);
    print("compose scaled to 960x540 + read", time(passes, [&] { compositor.compose(scaled); }));
    image = compositor.compose(plan);

    kavo::FrameConverter converter(2);
    print("BGRX to NV12 (BT.709), 1920x1080", time(passes, [&] {
              converter.convert(image->data, image->stride, image->width, image->height, kavo::PixelFormat::nv12);
          }));
    print("window stack read (X11WindowStack)", time(passes, [&] { stack.read(); }));
    std::printf("round trips of a stack read: %d\n", stack.lastRoundTrips());
    kavo::X11WindowServer server;
    server.onScreenWindows();
    print("on-screen window list (X11WindowServer)", time(passes, [&] { server.onScreenWindows(); }));

    // A stream of the display while the full-screen window changes every 1/60 s.
    kavo::X11ScreenCapture capture;
    kavo::SerialQueue queue(QStringLiteral("benchmark-output"));
    auto counter = std::make_shared<Counter>();
    configuration.pixelFormat = kavo::PixelFormat::nv12;
    auto stream = capture.makeStream(kavo::ContentFilter::forDisplay(displays->first().displayID, displays->first().frame),
                                     configuration, nullptr);
    stream->addOutput(counter, queue);
    picture.animate();
    auto started = stream->start();
    while (!started.isReady())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double server0 = serverSeconds();
    const double own0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const int paints0 = picture.paints;
    const int complete0 = counter->complete;
    const auto start = kavo::SystemClock::hostTime();
    while (kavo::SystemClock::hostTime() - start < 5s)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = double((kavo::SystemClock::hostTime() - start).count()) / 1e9;
    const int complete = counter->complete - complete0;
    const int paints = picture.paints - paints0;
    const double own = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - own0;
    const double serverCPU = serverSeconds() - server0;
    auto stopped = stream->stop();
    while (!stopped.isReady())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("display stream, 1920x1080 NV12: %.1f complete frames/s for %.1f paints/s; "
                "CPU per second: %.2f this process (painting included), %.2f X server\n",
                complete / seconds, paints / seconds, own / seconds, serverCPU / seconds);
    return 0;
}
