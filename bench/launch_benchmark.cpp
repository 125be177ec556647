// Launch benchmark: from exec of the kavo program to its tray icon docked and its floating bar
// mapped, with a library of 100 recordings and a saved credential, median of 10 launches
// after one that warms the caches. Also when the session's instance name was taken, which
// splits the time into the process start-up up to the gate and the model and windows after it.
// Run on the test desktop: scripts/desktop run -- build/release/bench/launch_benchmark
#include "BenchmarkStatistics.h"

#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/capture/LocalCapture.h"
#include "Kavo/model/DeviceIdentity.h"
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/platform/linux/SecretServiceCredentialStore.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace kavo;

const QString origin = QStringLiteral("http://127.0.0.1:9");

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Which of kavo's windows are up: the icon docked in the tray (a small window inside the top
// strut) and the bar (a mapped utility window).
struct Shown {
    bool icon = false;
    bool bar = false;
};

Shown shown()
{
    static const QRegularExpression line(QStringLiteral(
        "(0x[0-9a-f]+) .*\\(\"kavo\" \"Kavo\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    Shown seen;
    auto it = line.globalMatch(output(QStringLiteral("xwininfo"), {"-root", "-tree"}));
    while (it.hasNext()) {
        const auto match = it.next();
        const int width = match.captured(2).toInt();
        const int top = match.captured(5).toInt();
        if (width <= 48 && top >= 0 && top < 24)
            seen.icon = true;
        else if (!seen.bar && width > 200 &&
                 output(QStringLiteral("xwininfo"), {"-id", match.captured(1)}).contains(QStringLiteral("IsViewable")) &&
                 output(QStringLiteral("xprop"), {"-id", match.captured(1), "_NET_WM_WINDOW_TYPE"})
                     .contains(QStringLiteral("UTILITY")))
            seen.bar = true;
    }
    return seen;
}

bool instanceOwned()
{
    const QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("dev.kavo.Kavo"));
    return owned.isValid() && owned.value();
}

struct Launch {
    double gate = -1;
    double icon = -1;
    double bar = -1;
};

Launch launch(const QString& kavo, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    Launch times;
    const auto start = std::chrono::steady_clock::now();
    process.start(kavo, {"--server", origin});
    test::spinUntil(
        [&] {
            if (times.gate < 0 && instanceOwned())
                times.gate = bench::millisecondsSince(start);
            const Shown now = shown();
            if (times.icon < 0 && now.icon)
                times.icon = bench::millisecondsSince(start);
            if (times.bar < 0 && now.bar)
                times.bar = bench::millisecondsSince(start);
            return times.icon >= 0 && times.bar >= 0;
        },
        30s);
    ::kill(pid_t(process.processId()), SIGTERM);
    test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    test::spinUntil([] { return !instanceOwned(); }, 10s);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString kavo = QStringLiteral(KAVO_TEST_BINARY_DIR "/Kavo/kavo");
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".config"));

    // The library: 100 recordings, newest first when loaded.
    const CaptureJournal journal(QDir(home.path()).filePath(QStringLiteral("Movies/Kavo")));
    for (int i = 0; i < 100; ++i) {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * i);
        capture.stage = i % 3 == 0 ? LocalCapture::Stage::saved : LocalCapture::Stage::uploaded;
        capture.durationMs = 5000;
        capture.width = 1280;
        capture.height = 720;
        capture.serverOrigin = origin;
        journal.save(capture);
    }
    // A saved credential for the origin, in the desktop's keyring.
    SecretServiceCredentialStore store;
    DeviceIdentity identity{QStringLiteral("bench-device"), QStringLiteral("access"),
                            double(QDateTime::currentMSecsSinceEpoch() + 3'600'000), QStringLiteral("refresh"),
                            double(QDateTime::currentMSecsSinceEpoch() + 86'400'000)};
    test::runTask(DeviceKeychain::save(store, identity, origin));

    launch(kavo, home.path()); // warms the caches
    std::vector<double> gates, icons, bars, both;
    for (int i = 0; i < 10; ++i) {
        const Launch times = launch(kavo, home.path());
        if (times.icon < 0 || times.bar < 0) {
            std::fprintf(stderr, "launch %d: the icon or the bar did not come up\n", i + 1);
            return 1;
        }
        gates.push_back(times.gate);
        icons.push_back(times.icon);
        bars.push_back(times.bar);
        both.push_back(std::max(times.icon, times.bar));
    }
    std::printf("launch to instance gate claimed: median %.0f ms\n", bench::median(gates));
    std::printf("launch to tray icon docked:      median %.0f ms\n", bench::median(icons));
    std::printf("launch to floating bar mapped:   median %.0f ms\n", bench::median(bars));
    std::printf("launch to both:                  median %.0f ms (goal: under 500 ms)\n", bench::median(both));
    return bench::median(both) < 500 ? 0 : 2;
}
