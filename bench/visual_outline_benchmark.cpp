// One visual pass (the window's screenshot and its text recognition) on the fixture
// application's window at 1280x800, beside the `tesseract` command reading the same image at
// the same scale, in the same run. It prints the median pass, its screenshot and recognition
// parts, the command's median, and whether the pass is under 1 s and no slower than the
// command.
//
//   scripts/desktop run -- build/release/bench/visual_outline_benchmark [passes]
//   (7 passes after a first one that loads the engine)

#include "BenchmarkStatistics.h"
#include "Kavo/control/VisualOutline.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/FixtureApp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kavo;
using bench::median;
using bench::millisecondsSince;

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    X11WindowServer windows;
    AtspiAccessibility ax(windows);
    X11ScreenCapture capture;
    TesseractTextRecognizer recognizer;

    test::FixtureApp::Options options;
    options.title = QStringLiteral("Visual 1280x800");
    options.geometry = QRect(40, 40, 1280, 800);
    test::FixtureApp fixture(options);
    if (!fixture.start(&ax, std::chrono::seconds(60)) || !fixture.waitForLine(QStringLiteral("canvas "))) {
        std::fprintf(stderr, "visual_outline_benchmark: the fixture application did not come up\n");
        return 1;
    }
    const std::uint32_t window = fixture.window();
    const qint32 pid = qint32(fixture.pid());
    const auto listed = windows.window(window);
    if (!listed) {
        std::fprintf(stderr, "visual_outline_benchmark: the fixture window is not listed\n");
        return 1;
    }

    const VisualOutline visual(capture, recognizer, ax, IdentityDetector(options.fullName));
    OutlineSnapshot empty;
    empty.outline = QStringLiteral("Scroll areas (layout only; offscreen content is not visual proof): {\"regions\":[]}");
    empty.window = listed->bounds;

    // The first pass loads the engine and starts following the window.
    const auto firstStart = Clock::now();
    const OutlineSnapshot first = visual.augment(empty, window, pid, true);
    const double firstPass = millisecondsSince(firstStart);
    if (first.elements == 0) {
        std::fprintf(stderr, "visual_outline_benchmark: the pass read nothing\n");
        return 1;
    }

    std::vector<double> passTimes, shotTimes, readTimes;
    int targets = 0;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        targets = visual.augment(empty, window, pid, true).elements;
        passTimes.push_back(millisecondsSince(start));
    }
    QImage image;
    for (int i = 0; i < passes; ++i) {
        auto start = Clock::now();
        image = visual.capture(window);
        shotTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        visual.recognize(image, listed->bounds);
        readTimes.push_back(millisecondsSince(start));
    }

    // The command gets the very image the engine is given: grey, enlarged the same way.
    const int scale = TesseractTextRecognizer::scaleFor(image.size());
    const QImage enlarged = image.convertToFormat(QImage::Format_Grayscale8)
                                .scaled(image.width() * scale, image.height() * scale, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("window.png"));
    if (!folder.isValid() || !enlarged.save(path)) {
        std::fprintf(stderr, "visual_outline_benchmark: the image could not be written\n");
        return 1;
    }
    const QStringList arguments{path, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                                QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"), QStringLiteral("11"),
                                QStringLiteral("--dpi"), QString::number(96 * scale)};
    std::vector<double> commandTimes;
    int commandLines = 0;
    for (int i = 0; i < passes; ++i) {
        QProcess command;
        const auto start = Clock::now();
        command.start(QStringLiteral("tesseract"), arguments);
        if (!command.waitForFinished(60000) || command.exitStatus() != QProcess::NormalExit || command.exitCode() != 0) {
            std::fprintf(stderr, "visual_outline_benchmark: the tesseract command failed (is tesseract-ocr installed?)\n");
            return 1;
        }
        commandTimes.push_back(millisecondsSince(start));
        commandLines = int(QString::fromUtf8(command.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
    }

    const double pass = median(passTimes);
    const double command = median(commandTimes);
    std::printf("window %dx%d, enlarged %dx to %dx%d, %d passes\n", image.width(), image.height(), scale,
                enlarged.width(), enlarged.height(), passes);
    std::printf("first pass (engine loaded): %8.1f ms\n", firstPass);
    std::printf("visual pass, median:        %8.1f ms (%d visual targets)\n", pass, targets);
    std::printf("  screenshot, median:       %8.1f ms\n", median(shotTimes));
    std::printf("  recognition, median:      %8.1f ms\n", median(readTimes));
    std::printf("tesseract command, median:  %8.1f ms (%d lines of text)\n", command, commandLines);
    std::printf("targets (pass < 1000 ms, no slower than the command): %s\n",
                pass < 1000 && pass <= command ? "met" : "missed");
    return 0;
}
