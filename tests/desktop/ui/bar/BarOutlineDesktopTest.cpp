// The bar read through Kavo's own outline, as an agent sharing the screen would read it: in
// each state every control of that state is a row named as the user's help names it, and no
// control of another state is there. The bar is held open by this test binary run again
// with accessibility on (Qt publishes its tree only when asked before it starts).
#include "BarDesktopFixture.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/ui/bar/BarWindow.h"


#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

const char* const holdVariable = "KAVO_BAR_HOLD";

struct Expected {
    const char* state;
    QStringList present;
    QStringList absent;
};

const QStringList always{QStringLiteral("Account"), QStringLiteral("Source"), QStringLiteral("Open Kavo"),
                         QStringLiteral("Settings"), QStringLiteral("Hide bar")};

} // namespace

// Runs only in the child: shows the bar in the state named by KAVO_BAR_HOLD until told to quit.
TEST_F(BarDesktopTest, HoldsAStateForTheOutline)
{
    const QString state = qEnvironmentVariable(holdVariable);
    if (state.isEmpty())
        GTEST_SKIP() << "only run by BarOutline";
    CaptureSource window;
    window.id = QStringLiteral("window-1");
    window.title = QStringLiteral("Editor \u2014 notes");
    studio().setSources({window});
    studio().setSelection(window.id);
    studio().setPaired(state != QStringLiteral("unpaired"));
    studio().setConnected(state == QStringLiteral("connected") || state == QStringLiteral("recording"));
    studio().setRecording(state == QStringLiteral("recording"));
    studio().setUploading(state == QStringLiteral("uploading"));
    studio().setStatus(QStringLiteral("Uploading. Local video saved."));
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(std::uint32_t(bar().window().winId())); }));
    const std::uint32_t shown = std::uint32_t(bar().window().winId());
    std::printf("ready %s %u\n", qPrintable(state), unsigned(shown));
    std::fflush(stdout);
    bool quit = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        quit = ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0 || true;
    });
    spinUntil([&] { return quit; }, 90s);
}

class BarOutline : public testing::TestWithParam<Expected> {
protected:
    X11WindowServer windows;
    AtspiAccessibility accessibility{windows};
};

TEST_P(BarOutline, EveryControlOfTheStateIsANamedRowAndNoOther)
{
    const Expected& expected = GetParam();
    QProcess held;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holdVariable), QString::fromLatin1(expected.state));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    // Qt 6.4 registers with the registry only when it finds the bus through the session bus.
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    held.setProcessEnvironment(environment);
    held.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    held.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BarDesktopTest.HoldsAStateForTheOutline")});
    QByteArray output;
    ASSERT_TRUE(spinUntil([&] {
        output += held.readAllStandardOutput();
        return output.contains("ready ") || held.state() == QProcess::NotRunning;
    }, 60s) && output.contains("ready ")) << output.toStdString();
    const QList<QByteArray> words = output.mid(output.indexOf("ready ")).split('\n').first().split(' ');
    const std::uint32_t window = words.value(2).toUInt();

    AccessibilityOutline reader(accessibility, windows, qint32(held.processId()), window);
    QString outline;
    const bool read = spinUntil([&] {
        const std::optional<OutlineSnapshot> snapshot = reader.read(false);
        outline = snapshot ? snapshot->outline : QString();
        return outline.contains(QStringLiteral("\"Hide bar\""));
    }, 30s);
    held.write("quit\n");
    held.closeWriteChannel();
    if (!held.waitForFinished(10000))
        held.kill();
    ASSERT_TRUE(read) << qPrintable(outline);
    for (const QString& name : always + expected.present)
        EXPECT_TRUE(outline.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << qPrintable(name) << " in\n"
                                                                                  << qPrintable(outline);
    for (const QString& name : expected.absent)
        EXPECT_FALSE(outline.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << qPrintable(name) << " in\n"
                                                                                   << qPrintable(outline);
}

INSTANTIATE_TEST_SUITE_P(
    States, BarOutline,
    testing::Values(Expected{"unpaired", {"Pair"}, {"Stop", "Cancel", "Share selected source", "Record now", "Ready"}},
                    Expected{"paired", {"Share selected source", "Record now"}, {"Pair", "Stop", "Cancel", "Ready"}},
                    Expected{"connected", {}, {"Pair", "Stop", "Cancel", "Share selected source", "Record now"}},
                    Expected{"recording", {"Stop"}, {"Pair", "Cancel", "Share selected source", "Record now", "Ready"}},
                    Expected{"uploading", {"Cancel"}, {"Pair", "Stop", "Share selected source", "Record now", "Ready"}}),
    [](const testing::TestParamInfo<Expected>& info) { return std::string(info.param.state); });

} // namespace kavo::test
