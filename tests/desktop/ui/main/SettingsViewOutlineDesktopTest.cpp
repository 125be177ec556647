// Kavo's Settings, demo and main windows (with the library and the update banner in their
// places) read through Kavo's own outline from the test process, as an agent sharing one of
// them would read it: every switch, pager chevron and row button is a named row, and the
// preview stage gives none.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/RunTask.h"
#include "desktop/ui/main/HeldStateProgram.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kavo {
namespace {

using namespace std::chrono_literals;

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

TEST_P(KavoWindowOutline, EveryControlIsANamedRow)
{
    const Expected& expected = GetParam();
    test::HeldStateProgram held("kavo_ui_windows_states", QString::fromLatin1(expected.window));
    ASSERT_TRUE(held.ready) << "the state program did not show " << expected.window;
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(test::spinUntil(
        [&] { return (window = held.windowTitled(windows, QString::fromLatin1(expected.title))).has_value(); }, 20s));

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
