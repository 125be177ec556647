// The main window's first page of a library of 200 recordings: how long a fresh process takes
// to paint it, how long the GUI thread is kept from its event loop while the thumbnails of
// the page decode and while the user pages through all 40 pages, and how often each video is
// decoded.
//
//   scripts/desktop run -- build/release/bench/library_benchmark [processes]   (default 10)
//
// The library (manifests and 1-second MP4s from FFmpeg's test picture) is made once per run.

#include "BenchmarkStatistics.h"

#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/MainWindow.h"
#include "Kavo/ui/main/PreviewStage.h"
#include "Kavo/ui/main/RecordingRow.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/UpdateBanner.h"
#include "Kavo/ui/main/WindowRouter.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace kavo;

constexpr int recordings = 200;

bool makeLibrary(const QString& folder)
{
    const QString sample = folder + QStringLiteral("/sample.source");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t",
                                            "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "mp4", sample});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return false;
    const CaptureJournal journal(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index = 0; index < recordings; ++index) {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = now.addSecs(-60 * index);
        capture.stage = LocalCapture::Stage::saved;
        capture.durationMs = 1000;
        capture.width = 640;
        capture.height = 360;
        journal.save(capture);
        if (!QFile::copy(sample, journal.file(capture)))
            return false;
    }
    return QFile::remove(sample);
}

// Runs the event loop until the condition holds or a minute has passed.
template <typename Condition>
bool spin(Condition condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The longest time between two turns of the GUI thread's event loop while it runs.
class LoopGaps : public QObject {
public:
    LoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }
    void start()
    {
        longest = 0;
        m_last = std::chrono::steady_clock::now();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest = 0;

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
};

// Tells once, after its paint, that the watched row has been drawn.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> painted) : m_painted(std::move(painted)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_painted) {
            QTimer::singleShot(0, this, std::move(m_painted));
            m_painted = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

// The window process: opens the main window on the library and reports.
int window(int argc, char** argv, const QString& folder, bool measureLoop)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    X11ScreenCapture screen;
    X11WindowServer windows;
    SystemClock clock;
    test::FakeCredentialStore credentials;
    test::FakeDesktopControls controls;
    StudioServices services{screen, windows, clock, credentials, controls,
                            [](Studio&) { return std::unique_ptr<FloatingBar>(new test::FakeFloatingBar); }};
    Studio studio(CaptureJournal(folder), services);
    studio.setRecent(studio.journal().load());
    WindowRouter router;
    router.registerWindow(WindowRouter::mainId,
                          MainWindow::factory(studio, router,
                                              StudioPlaces{&UpdateBanner::place, &PreviewStage::place, &LibraryView::place}));
    // The frame the window was last closed at, tall enough that the whole first page is on
    // screen, not below the pane's fold: it opens there, as a user's window does, with no
    // second layout and paint for a resize after the show.
    QSettings().setValue(MainWindow::geometryKey, QRect(0, 0, 980, 1040));
    int changes = 0;
    QObject::connect(&studio, &Studio::thumbnailsChanged, &studio, [&changes] { ++changes; });
    // From the opening on: the first layout and paint and the first page's decodes.
    LoopGaps gaps;
    if (measureLoop)
        gaps.start();
    QWidget* main = router.open(WindowRouter::mainId);
    auto* library = main->findChild<LibraryView*>();
    if (!library || library->rows().isEmpty()) {
        std::fprintf(stderr, "no library in the window\n");
        return 1;
    }
    bool painted = false;
    FirstPaint watch([&] {
        std::printf("painted\n");
        std::fflush(stdout);
        painted = true;
    });
    library->rows().last()->installEventFilter(&watch);
    if (!spin([&] { return painted; }))
        return 1;
    if (!measureLoop)
        return 0;

    const auto pageDecoded = [&] {
        for (RecordingRow* row : library->rows())
            if (!studio.thumbnails().contains(row->item().id) && !studio.failedThumbnails().contains(row->item().id))
                return false;
        return true;
    };
    // The opening itself (the window built, laid out and painted); then the first page's
    // decodes, each picture drawn as it comes in.
    const double opening = gaps.longest;
    const bool inByFirstPaint = pageDecoded();
    gaps.start();
    if (!spin(pageDecoded))
        return 1;
    // The last picture's repaint, posted when it came in.
    QCoreApplication::processEvents();
    const double firstPage = gaps.longest;
    gaps.start();
    const int pages = library->shownPage().pages;
    for (int page = 1; page < pages; ++page) {
        library->setPage(page);
        if (!spin(pageDecoded))
            return 1;
    }
    // And back through every page: nothing is decoded again.
    for (int page = pages - 2; page >= 0; --page) {
        library->setPage(page);
        QCoreApplication::processEvents();
    }
    spin([] { return true; });
    gaps.stop();
    std::printf("longest gap from the opening to the first paint (building and painting the window): %.2f ms\n", opening);
    if (inByFirstPaint)
        std::printf("the first page's thumbnails were all in by the first paint\n");
    else
        std::printf("longest gap from the first paint until the first page's thumbnails are shown: %.2f ms\n", firstPage);
    std::printf("longest gap from the opening until the first page's thumbnails are shown: %.2f ms\n",
                std::max(opening, inByFirstPaint ? 0.0 : firstPage));
    std::printf("longest gap while paging through all %d pages and back: %.2f ms\n"
                "thumbnails stored: %d for %lld recordings (%.2f decodes per recording)\n",
                pages, gaps.longest, changes, static_cast<long long>(studio.recent().size()),
                double(changes) / double(studio.recent().size()));
    std::fflush(stdout);
    return 0;
}

// Starts one window process; gives its output and the time to its "painted" line.
std::pair<double, QStringList> run(const QString& self, const QString& folder, bool measureLoop)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = std::chrono::steady_clock::now();
    child.start(self, {QStringLiteral("--window"), folder, measureLoop ? QStringLiteral("--loop") : QString()});
    double painted = -1;
    QStringList lines;
    QByteArray pending;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(100);
        pending += child.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int end = pending.indexOf('\n');
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line == QStringLiteral("painted") && painted < 0)
                painted = kavo::bench::millisecondsSince(started);
            lines << line;
        }
    }
    return {painted, lines};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--window") == 0)
        return window(argc, argv, QString::fromLocal8Bit(argv[2]), argc >= 4 && std::strcmp(argv[3], "--loop") == 0);

    QCoreApplication app(argc, argv);
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir folder;
    if (!makeLibrary(folder.path())) {
        std::fprintf(stderr, "cannot make the library\n");
        return 1;
    }
    std::vector<double> painted;
    for (int round = 0; round < processes; ++round) {
        const double ms = run(QCoreApplication::applicationFilePath(), folder.path(), false).first;
        if (ms < 0) {
            std::fprintf(stderr, "round %d: the window never painted its library\n", round);
            return 1;
        }
        painted.push_back(ms);
    }
    std::printf("first paint with the library's first page, %d fresh processes: median %.1f ms, best %.1f ms (target 300 ms)\n",
                processes, kavo::bench::median(painted), *std::min_element(painted.begin(), painted.end()));
    const QStringList loop = run(QCoreApplication::applicationFilePath(), folder.path(), true).second;
    for (const QString& line : loop)
        if (line != QStringLiteral("painted"))
            std::printf("%s\n", qPrintable(line));
    std::printf("(gaps between GUI event-loop turns: target under 16 ms; one decode per recording)\n");
    return 0;
}
