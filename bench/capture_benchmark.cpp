// Records a 1920x1080 display whose picture changes every frame, first through Kavo's X11
// capture stream and CaptureWriter, then with `ffmpeg -f x11grab` and libx264 at the writer's
// preset, bit rate, profile and key-frame rule, and prints what each kept and what it cost.
// The X server's CPU time is counted beside each recorder's own, since composition moves work
// into the server; the animated window's share of the server is measured first and taken off.
//
//   scripts/desktop run -- build/release/bench/capture_benchmark [seconds]   (default 10)
//
// `capture_benchmark --painter` is the animated full-screen window it starts by itself.

#include "ProcessFigures.h"
#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/CaptureStream.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/linux/x11/FrameConverter.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "support/Mp4Probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

using kavo::bench::processCpuSeconds;
using kavo::bench::xServerPid;

using namespace std::chrono_literals;
using kavo::CaptureWriter;
using std::chrono::nanoseconds;

constexpr int videoWidth = 1920;
constexpr int videoHeight = 1080;
// What CaptureWriter's software encoder uses; the ffmpeg run must match it.
constexpr const char* preset = "superfast";

// A detailed picture twice the screen's width, its right half a copy of the left, so that
// scrolling through it wraps cleanly: a gradient, coloured blocks and lines of text.
QImage scrollingPicture()
{
    QImage half(videoWidth, videoHeight, QImage::Format_RGB32);
    QPainter painter(&half);
    QLinearGradient gradient(0, 0, videoWidth, videoHeight);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(half.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    for (int i = 0; i < 400; ++i) {
        const QRect block((i * 211) % videoWidth, (i * 127) % videoHeight, 40 + i % 160, 20 + i % 90);
        painter.fillRect(block, QColor::fromHsv((i * 37) % 360, 180, 100 + i % 155));
    }
    painter.setPen(Qt::white);
    for (int line = 0; line < videoHeight / 26; ++line)
        painter.drawText(20 + (line * 53) % 300, 26 * (line + 1),
                         QStringLiteral("Line %1 of a page that scrolls sideways while it is recorded").arg(line));
    painter.end();
    QImage picture(2 * videoWidth, videoHeight, QImage::Format_RGB32);
    QPainter both(&picture);
    both.drawImage(0, 0, half);
    both.drawImage(videoWidth, 0, half);
    return picture;
}

// Scrolled by this many pixels a frame.
constexpr int scrollStep = 8;

// A full-screen window that paints a new picture every 1/60 s: a detailed picture scrolling
// sideways (as a page being scrolled) under a frame counter, so that every frame differs
// everywhere. It reports how many frames it has painted, once a second.
class Painter : public QWidget {
public:
    Painter() : m_picture(scrollingPicture())
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, videoWidth, videoHeight);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start();
        m_report.setInterval(1000);
        connect(&m_report, &QTimer::timeout, this, [this] {
            std::printf("painted %d\n", m_frame);
            std::fflush(stdout);
        });
        m_report.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int offset = (m_frame * scrollStep) % videoWidth;
        painter.drawImage(QPoint(0, 0), m_picture, QRect(offset, 0, videoWidth, videoHeight));
        QFont font = painter.font();
        font.setPixelSize(160);
        painter.setFont(font);
        painter.fillRect(QRect(760, 440, 400, 200), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(QRect(760, 440, 400, 200), Qt::AlignCenter, QString::number(m_frame));
        if (m_frame++ == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }

private:
    QImage m_picture;
    QTimer m_timer;
    QTimer m_report;
    int m_frame = 0;
};

// The painter's last report of frames painted, reading what it has printed so far.
int paintedSoFar(QProcess& painter, int previous)
{
    int painted = previous;
    while (painter.canReadLine()) {
        const QByteArray line = painter.readLine().trimmed();
        if (line.startsWith("painted "))
            painted = line.mid(8).toInt();
    }
    return painted;
}

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// VmHWM of a process; a child's ru_maxrss would not do, as it starts from its parent's.
double peakResidentMegabytes(const QString& process = QStringLiteral("self"))
{
    QFile file(QStringLiteral("/proc/%1/status").arg(process));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

struct Outcome {
    int delivered = -1; // complete frames the stream handed over; -1 when not known
    int written = 0;
    double duration = 0;
    double cpuSeconds = 0;    // the recorder's own
    double serverSeconds = 0; // the X server's, during the recording
    double peakMegabytes = 0;
    double firstFrameMs = -1;
    double paintedPerSecond = 0; // what the animated window managed meanwhile
};

// Waits on the event loop, which sleeps meanwhile: a busy wait would count as recording cost.
QCoro::Task<void> sleepFor(nanoseconds duration)
{
    kavo::SystemClock clock;
    co_await clock.sleep(duration);
}

// Counts the frames of the stream on their way to the writer.
class CountingOutput : public kavo::CaptureStreamOutput {
public:
    explicit CountingOutput(std::shared_ptr<CaptureWriter> writer) : m_writer(std::move(writer)) {}
    void stream(kavo::CaptureStream& stream, const kavo::CaptureFrame& frame) override
    {
        if (frame.status == kavo::FrameStatus::complete)
            complete++;
        m_writer->stream(stream, frame);
    }
    std::atomic<int> complete = 0;

private:
    std::shared_ptr<CaptureWriter> m_writer;
};

QCoro::Task<Outcome> recordWithKavo(QString path, nanoseconds length, qint64 server)
{
    kavo::X11ScreenCapture capture;
    const kavo::ShareableContent content = co_await capture.shareableContent(true, true);
    if (content.displays.isEmpty())
        throw std::runtime_error("no display to record");
    const kavo::ShareableDisplay display = content.displays.front();
    const kavo::CaptureEncoding encoding{kavo::CaptureGeometry{videoWidth, videoHeight},
                                         kavo::CaptureEncoding::bitrateFor(videoWidth, videoHeight), false};

    auto writer = std::make_shared<CaptureWriter>(path, encoding);
    kavo::StreamConfiguration configuration;
    writer->configure(configuration);
    configuration.queueDepth = 6;
    auto stream = capture.makeStream(kavo::ContentFilter::forDisplay(display.displayID, display.frame), configuration,
                                     nullptr);
    auto counter = std::make_shared<CountingOutput>(writer);
    stream->addOutput(counter, writer->queue());
    std::atomic<std::int64_t> firstFrame = 0;
    writer->onFirstFrame = [&firstFrame] { firstFrame = kavo::SystemClock::hostTime().count(); };

    Outcome outcome;
    const double cpuBefore = ownCpuSeconds();
    const double serverBefore = processCpuSeconds(server);
    const nanoseconds started = kavo::SystemClock::hostTime();
    co_await stream->start();
    co_await sleepFor(length);
    const nanoseconds end = writer->now();
    co_await stream->stop();
    co_await writer->finish(end);
    outcome.cpuSeconds = ownCpuSeconds() - cpuBefore;
    outcome.serverSeconds = processCpuSeconds(server) - serverBefore;
    outcome.peakMegabytes = peakResidentMegabytes();
    outcome.delivered = counter->complete;
    if (firstFrame)
        outcome.firstFrameMs = double(firstFrame - started.count()) / 1e6;
    co_return outcome;
}

// Stands in for a stream when the writer is fed directly.
class ReplayStream final : public kavo::CaptureStream {
public:
    const kavo::ContentFilter& filter() const override { return m_filter; }
    const kavo::StreamConfiguration& configuration() const override { return m_configuration; }
    void addOutput(std::shared_ptr<kavo::CaptureStreamOutput>, kavo::SerialQueue&) override {}
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }

private:
    kavo::ContentFilter m_filter;
    kavo::StreamConfiguration m_configuration;
};

// The writer alone, handed a new frame every 1/60 s on its queue, as from a stream that keeps
// up: what the encoder side costs and keeps, without the composition.
QCoro::Task<Outcome> replayToWriter(QString path, nanoseconds length)
{
    constexpr int distinctFrames = 30;
    const QImage picture = scrollingPicture();
    kavo::FrameConverter converter(0);
    std::vector<std::shared_ptr<const kavo::FrameBuffer>> frames;
    for (int i = 0; i < distinctFrames; ++i) {
        const QImage view = picture.copy(QRect(i * scrollStep, 0, videoWidth, videoHeight));
        frames.push_back(converter.convert(view.constBits(), int(view.bytesPerLine()), videoWidth, videoHeight,
                                           kavo::PixelFormat::nv12));
    }
    const kavo::CaptureEncoding encoding{kavo::CaptureGeometry{videoWidth, videoHeight},
                                         kavo::CaptureEncoding::bitrateFor(videoWidth, videoHeight), false};
    auto writer = std::make_shared<CaptureWriter>(path, encoding);
    auto stream = std::make_shared<ReplayStream>();
    std::atomic<std::int64_t> firstFrame = 0;
    writer->onFirstFrame = [&firstFrame] { firstFrame = kavo::SystemClock::hostTime().count(); };

    Outcome outcome;
    const int count = int(double(length.count()) / 1e9 * CaptureWriter::frameRate);
    const double cpuBefore = ownCpuSeconds();
    const nanoseconds started = kavo::SystemClock::hostTime();
    std::thread feeder([writer, stream, &frames, count, started] {
        for (int i = 0; i < count; ++i) {
            const nanoseconds due = started + nanoseconds(std::chrono::seconds(1)) * i / CaptureWriter::frameRate;
            const timespec at{time_t(due.count() / 1'000'000'000), long(due.count() % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            kavo::CaptureFrame frame{kavo::FrameStatus::complete, kavo::SystemClock::hostTime(),
                                     frames[size_t(i % distinctFrames)]};
            writer->queue().async([writer, stream, frame] { writer->stream(*stream, frame); });
        }
    });
    co_await sleepFor(length + 50ms);
    feeder.join();
    co_await writer->finish(writer->now());
    outcome.cpuSeconds = ownCpuSeconds() - cpuBefore;
    outcome.delivered = count;
    if (firstFrame)
        outcome.firstFrameMs = double(firstFrame - started.count()) / 1e6;
    co_return outcome;
}

Outcome recordWithFfmpeg(const QString& path, nanoseconds length, qint64 server)
{
    const QByteArray input = qgetenv("DISPLAY") + "+0,0";
    const QByteArray size = QByteArray::number(videoWidth) + "x" + QByteArray::number(videoHeight);
    const QByteArray bitrate = QByteArray::number(kavo::CaptureEncoding::bitrateFor(videoWidth, videoHeight));
    const QByteArray duration = QByteArray::number(double(length.count()) / 1e9);
    const QByteArray output = QFile::encodeName(path);
    std::vector<QByteArray> arguments{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab", "-framerate", "60",
        "-video_size", size, "-i", input, "-t", duration, "-c:v", "libx264", "-preset", preset,
        "-profile:v", "high", "-bf", "0", "-b:v", bitrate, "-g", "120",
        "-force_key_frames", "expr:gte(t,n_forced*2)", "-pix_fmt", "yuv420p", "-color_primaries", "bt709",
        "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", output};
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Outcome outcome;
    const double serverBefore = processCpuSeconds(server);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("ffmpeg could not be started");
    int status = 0;
    rusage usage{};
    // Sampled while it runs: its peak is gone from /proc once it has exited.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        outcome.peakMegabytes = std::max(outcome.peakMegabytes, peakResidentMegabytes(QString::number(pid)));
        usleep(20'000);
    }
    outcome.serverSeconds = processCpuSeconds(server) - serverBefore;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed");
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return outcome;
}

void readBack(Outcome& outcome, const QString& path)
{
    const auto probe = kavo::test::Mp4Probe::read(path);
    outcome.written = int(probe.packetTimes.size());
    outcome.duration = probe.duration;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

QCoro::Task<int> runBenchmark(nanoseconds length)
{
    const auto server = xServerPid();
    if (!server) {
        std::fprintf(stderr, "no Xvfb serves DISPLAY=%s; run under scripts/desktop run --\n", qgetenv("DISPLAY").constData());
        co_return 1;
    }
    QProcess painter;
    painter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--painter")});
    for (int tries = 0; tries < 100 && !painter.canReadLine(); ++tries)
        co_await sleepFor(100ms);
    if (!painter.canReadLine()) {
        std::fprintf(stderr, "the animated window did not come up\n");
        co_return 1;
    }
    // Let the window manager and the first paints settle, then see what the painting alone
    // costs the server.
    co_await sleepFor(1s);
    const double baselineBefore = processCpuSeconds(*server);
    co_await sleepFor(3s);
    const double painterShare = (processCpuSeconds(*server) - baselineBefore) / 3;

    QTemporaryDir folder;
    const double videoSeconds = double(length.count()) / 1e9;
    Outcome kavoRun;
    Outcome ffmpegRun;
    Outcome writerRun;
    // The painter reports once a second; a rate over a whole run is good to a frame or two.
    int painted = paintedSoFar(painter, 0);
    nanoseconds readAt = kavo::SystemClock::hostTime();
    auto paintRate = [&] {
        const int now = paintedSoFar(painter, painted);
        const nanoseconds at = kavo::SystemClock::hostTime();
        const double rate = (now - painted) / (double((at - readAt).count()) / 1e9);
        painted = now;
        readAt = at;
        return rate;
    };
    int failed = 0;
    try {
        kavoRun = co_await recordWithKavo(folder.filePath(QStringLiteral("kavo.mp4")), length, *server);
        co_await sleepFor(1100ms);
        kavoRun.paintedPerSecond = paintRate();
        readBack(kavoRun, folder.filePath(QStringLiteral("kavo.mp4")));
        co_await sleepFor(1100ms);
        paintRate();
        // ffmpeg blocks this thread; the painter's reports wait in the pipe meanwhile.
        ffmpegRun = recordWithFfmpeg(folder.filePath(QStringLiteral("ffmpeg.mp4")), length, *server);
        co_await sleepFor(1100ms);
        ffmpegRun.paintedPerSecond = paintRate();
        readBack(ffmpegRun, folder.filePath(QStringLiteral("ffmpeg.mp4")));
        // Last, so that its frames do not count in the memory of the recording above.
        writerRun = co_await replayToWriter(folder.filePath(QStringLiteral("writer.mp4")), length);
        readBack(writerRun, folder.filePath(QStringLiteral("writer.mp4")));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(kavo::describe(error)));
        failed = 1;
    }
    painter.kill();
    painter.waitForFinished();
    if (failed)
        co_return failed;

    const int expected = int(videoSeconds * CaptureWriter::frameRate);
    auto perVideoSecond = [&](const Outcome& o) { return (o.cpuSeconds + o.serverSeconds) / videoSeconds; };
    auto net = [&](const Outcome& o) { return perVideoSecond(o) - painterShare; };
    auto print = [&](const char* name, const Outcome& o) {
        std::printf("%-8s delivered %4s  written %4d/%d (%5.1f%%)  dropped %4s  duration %6.3f s\n", name,
                    o.delivered < 0 ? "n/a" : qPrintable(QString::number(o.delivered)), o.written, expected,
                    100.0 * o.written / expected,
                    o.delivered < 0 ? "n/a" : qPrintable(QString::number(o.delivered - o.written)), o.duration);
        std::printf("%-8s CPU s per video s: own %.2f + server %.2f = %.2f (%.2f without the painter's share)\n", name,
                    o.cpuSeconds / videoSeconds, o.serverSeconds / videoSeconds, perVideoSecond(o), net(o));
        std::printf("%-8s peak RSS %.1f MB  first frame %s  (the window painted %.1f frames/s)\n", name,
                    o.peakMegabytes,
                    o.firstFrameMs < 0 ? "n/a" : qPrintable(QStringLiteral("%1 ms").arg(o.firstFrameMs, 0, 'f', 1)),
                    o.paintedPerSecond);
    };
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("capture benchmark: %dx%d, %.0f s at %d fps, preset %s, %d bit/s, %d cores\n", videoWidth, videoHeight,
                videoSeconds, CaptureWriter::frameRate, preset, kavo::CaptureEncoding::bitrateFor(videoWidth, videoHeight),
                CPU_COUNT(&cores));
    std::printf("painter alone costs the X server %.2f CPU s per s\n", painterShare);
    print("kavo", kavoRun);
    print("ffmpeg", ffmpegRun);
    std::printf("writer   alone, fed a new frame every 1/60 s: written %d/%d (%.1f%%)  CPU s per video s %.2f  "
                "first frame %.1f ms\n",
                writerRun.written, expected, 100.0 * writerRun.written / expected, writerRun.cpuSeconds / videoSeconds,
                writerRun.firstFrameMs);
    std::printf("ratio kavo/ffmpeg: written %.3f  CPU per video s %.2f (%.2f without the painter's share)  peak RSS %.2f\n",
                ratio(kavoRun.written, ffmpegRun.written), ratio(perVideoSecond(kavoRun), perVideoSecond(ffmpegRun)),
                ratio(net(kavoRun), net(ffmpegRun)), ratio(kavoRun.peakMegabytes, ffmpegRun.peakMegabytes));
    co_return 0;
}


} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--painter") == 0) {
        Painter painter;
        painter.show();
        return app.exec();
    }
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    std::optional<QCoro::Task<void>> run;
    // Started from the running loop, so that exit() always finds it.
    QTimer::singleShot(0, &app, [&run, seconds] {
        run.emplace([](nanoseconds length) -> QCoro::Task<void> {
            QCoreApplication::exit(co_await runBenchmark(length));
        }(nanoseconds(std::int64_t(seconds * 1e9))));
    });
    return app.exec();
}
