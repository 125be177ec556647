// The main window read through Kavo's own outline, as an agent sharing it would read it:
// every button, field and source row a row with its role word and a name, the code field
// secure and without its value, no row for the brand mark.
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/AXVocabulary.h"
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
    const char* state;
    // Named buttons and fields the state shows, beside the source rows.
    QStringList named;
};

class MainWindowOutlineTest : public testing::TestWithParam<Expected> {
protected:
    X11WindowServer windows;
    AtspiAccessibility accessibility{windows};
};

TEST_P(MainWindowOutlineTest, EveryControlIsANamedRow)
{
    const QString state = QString::fromLatin1(GetParam().state);
    test::HeldStateProgram held("kavo_ui_states", state);
    ASSERT_TRUE(held.ready) << "the state program did not reach " << GetParam().state;
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(test::spinUntil([&] { return (window = held.windowTitled(windows, QStringLiteral("Kavo"))).has_value(); }, 20s));

    AccessibilityOutline reader(accessibility, windows, qint32(held.pid()), *window);
    QString outline;
    // The tree comes up a moment after the window.
    ASSERT_TRUE(test::spinUntil([&] {
        const std::optional<OutlineSnapshot> snapshot = reader.read(false);
        outline = snapshot ? snapshot->outline : QString();
        return outline.contains(QStringLiteral("\"Settings\""));
    }, 30s)) << qPrintable(outline);

    // Every row: a role word and a non-empty name.
    const QRegularExpression row(QStringLiteral("^\\s*\\[ref_\\d+\\] ([a-z ]+?) \"([^\"]*)\"(.*)$"));
    QStringList names;
    int sourceRows = 0;
    for (const QString& line : outline.split(u'\n').mid(1)) {
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = row.match(line);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
        EXPECT_FALSE(match.captured(1).isEmpty()) << qPrintable(line);
        EXPECT_FALSE(match.captured(2).trimmed().isEmpty()) << qPrintable(line);
        names << match.captured(2);
        if (match.captured(3).contains(QStringLiteral("in \"Sources\""))) {
            ++sourceRows;
            EXPECT_EQ(match.captured(1), QStringLiteral("button")) << qPrintable(line);
        }
        if (match.captured(2) == QStringLiteral("One-time code")) {
            EXPECT_TRUE(match.captured(3).contains(QStringLiteral("secure"))) << qPrintable(line);
            EXPECT_FALSE(match.captured(3).contains(QStringLiteral("value="))) << qPrintable(line);
        }
    }
    for (const QString& name : GetParam().named)
        EXPECT_TRUE(names.contains(name)) << qPrintable(name) << " in\n" << qPrintable(outline);
    // The source program's two windows, the main window itself and the display at least.
    EXPECT_GE(sourceRows, 4) << qPrintable(outline);
    // The mark is decoration: nothing in the outline stands for it.
    EXPECT_FALSE(outline.contains(QStringLiteral("image"))) << qPrintable(outline);
}

const QStringList sidebar = {QStringLiteral("Refresh"), QStringLiteral("Choose window or display"), QStringLiteral("Settings")};

INSTANTIATE_TEST_SUITE_P(
    States, MainWindowOutlineTest,
    testing::Values(Expected{"unpaired-filled", sidebar + QStringList{"Server", "One-time code", "Share selected source", "Record now"}},
                    Expected{"shared", sidebar + QStringList{"Stop"}},
                    Expected{"agent-recording", sidebar + QStringList{"Stop"}}),
    [](const testing::TestParamInfo<Expected>& info) { return QString::fromLatin1(info.param.state).remove(u'-').toStdString(); });

} // namespace
} // namespace kavo
