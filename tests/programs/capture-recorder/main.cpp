// Records one window with the capture controller, as the application does, until it is killed
// or its standard input closes (then it stops and finishes the file). Tests kill it to see what
// a crash leaves.
//
//   kavo_capture_recorder <window xid> <file>
// Answers on standard output: "recording <host-clock ns>" once the first frame is written
// (the controller's own start time), "stopped <durationMs>" after a normal stop, "error <text>".

#include "Kavo/capture/Capture.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace kavo;

void answer(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QCoro::Task<void> record(Capture& capture, CaptureSource source, QString file)
{
    try {
        co_await capture.start(source, file);
        answer(QStringLiteral("recording %1").arg(capture.startedMonotonic().value_or(std::chrono::nanoseconds(0)).count()));
    } catch (...) {
        answer(QStringLiteral("error %1").arg(describe(std::current_exception())));
        QCoreApplication::exit(1);
    }
}

QCoro::Task<void> stop(Capture& capture)
{
    try {
        co_await capture.stop();
        answer(QStringLiteral("stopped %1").arg(capture.durationMs()));
        QCoreApplication::exit(0);
    } catch (...) {
        answer(QStringLiteral("error %1").arg(describe(std::current_exception())));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: kavo_capture_recorder <window xid> <file>\n", stderr);
        return 2;
    }
    const auto window = std::uint32_t(QByteArray(argv[1]).toULong(nullptr, 0));
    const QString file = QString::fromLocal8Bit(argv[2]);

    X11ScreenCapture screen;
    X11WindowServer server;
    SystemClock clock;
    Capture capture(screen, server, clock);
    const auto info = server.window(window);
    if (!info) {
        answer(QStringLiteral("error no window %1").arg(window));
        return 1;
    }
    const CaptureSource source{QStringLiteral("window-%1").arg(window), info->name,
                               ContentFilter::forWindow(window, info->bounds), int(info->bounds.width()),
                               int(info->bounds.height()), {window}, {}};
    auto recording = record(capture, source, file);

    std::optional<QCoro::Task<void>> stopping;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0 && !stopping) {
            input.setEnabled(false);
            stopping.emplace(stop(capture));
        }
    });
    return application.exec();
}
