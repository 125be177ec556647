// Kavo's Settings, demo and main windows (with the library and the update banner in their
// places) read through Kavo's own outline from the test process, as an agent sharing one of
// them would read it: every switch, pager chevron and row button is a named row, and the
// preview stage gives none.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/RunTask.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kavo {
namespace {

using namespace std::chrono_literals;

// The views' state program holding one window open.
class HeldWindow {
public:
    explicit HeldWindow(const QString& name)
    {
        m_process.setProgram(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/kavo_ui_windows_states"));
        m_process.setArguments({QStringLiteral("--hold"), name});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        ready = test::spinUntil([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("ready " + name.toUtf8()) || m_process.state() == QProcess::NotRunning;
        }, 90s) && m_output.contains("ready");
    }
    ~HeldWindow()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    qint64 pid() const { return m_process.processId(); }

    bool ready = false;

private:
    QProcess m_process;
    QByteArray m_output;
};

struct Expected {
    const char* window; // what the program holds open
    const char* title;  // its window's title
    QStringList named;  // rows that must be there, each with a role word
    QStringList absent; // texts no row may carry
};

class KavoWindowOutline : public testing::TestWithParam<Expected> {
protected:
    X11WindowServer windows;
    AtspiAccessibility accessibility{windows};
};

std::optional<std::uint32_t> windowOf(WindowServer& windows, qint64 pid, const QString& title)
{
    for (const WindowInfo& window : windows.onScreenWindows())
        if (window.ownerPID == pid && window.name == title)
            return window.number;
    return std::nullopt;
}

TEST_P(KavoWindowOutline, EveryControlIsANamedRow)
{
    const Expected& expected = GetParam();
    HeldWindow held(QString::fromLatin1(expected.window));
    ASSERT_TRUE(held.ready) << "the state program did not show " << expected.window;
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(test::spinUntil(
        [&] { return (window = windowOf(windows, held.pid(), QString::fromLatin1(expected.title))).has_value(); }, 20s));

    AccessibilityOutline reader(accessibility, windows, qint32(held.pid()), *window);
    QString outline;
    QString visibleText;
    const QString first = QLatin1Char('"') + expected.named.first() + QLatin1Char('"');
    // The tree comes up a moment after the window.
    ASSERT_TRUE(test::spinUntil([&] {
        const std::optional<OutlineSnapshot> snapshot = reader.read(false);
        outline = snapshot ? snapshot->outline : QString();
        visibleText = snapshot ? snapshot->text : QString();
        return outline.contains(first);
    }, 30s)) << qPrintable(outline);

    const QRegularExpression row(QStringLiteral("^\\s*\\[ref_\\d+\\] ([a-z ]+?) \"([^\"]*)\"(.*)$"));
    QStringList names;
    for (const QString& line : outline.split(u'\n').mid(1)) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch()) {
            EXPECT_FALSE(match.captured(2).trimmed().isEmpty()) << qPrintable(line);
            names << match.captured(2);
        }
    }
    for (const QString& name : expected.named)
        EXPECT_TRUE(names.contains(name)) << qPrintable(name) << " in\n" << qPrintable(outline);
    for (const QString& text : expected.absent) {
        EXPECT_FALSE(outline.contains(text)) << qPrintable(text) << " in\n" << qPrintable(outline);
        EXPECT_FALSE(visibleText.contains(text)) << qPrintable(text) << " in\n" << qPrintable(visibleText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KavoWindowOutline,
    testing::Values(
        Expected{"settings", "Kavo Settings",
                 {"Send failure reports", "Trash uploaded copies after 30 days", "Floating bar",
                  "Let your agent operate the shared window", "Disconnect computer", "Check for updates", "Copy", "Open"},
                 {}},
        Expected{"demo", "Kavo Capture Demo", {"Create demo item"}, {}},
        // The stage's running time and the recorded title under it are no rows: the stage is
        // decoration.
        Expected{"main", "Kavo", {"Next page", "Previous page", "Show in the file manager", "Download"},
                 {"Held recording", "\n0:00\n"}}),
    [](const testing::TestParamInfo<Expected>& info) { return std::string(info.param.window); });

} // namespace
} // namespace kavo
