// The real kavo program's main window as an agent or a screen reader meets it on the bus:
// read through Kavo's own outline, its controls named and its "Recording" menu there, with
// "Stop recording" disabled while nothing records.
#include "KavoProgram.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

std::optional<std::uint32_t> mainWindowOf(WindowServer& windows, qint64 pid)
{
    for (const WindowInfo& window : windows.onScreenWindows())
        if (window.ownerPID == pid && window.name == QStringLiteral("Kavo"))
            return window.number;
    return std::nullopt;
}

QString rowNamed(const QString& outline, const QString& name)
{
    for (const QString& line : outline.split(u'\n'))
        if (line.contains(u'"' + name + u'"'))
            return line;
    return {};
}

TEST(KavoOutlineTest, TheMainWindowAndItsRecordingMenuAreOnTheBus)
{
    KavoHome home;
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    KavoProgram kavo(home, {QStringLiteral("--server"), service.origin(), QStringLiteral("--open-library")});
    X11WindowServer windows;
    AtspiAccessibility accessibility(windows);
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(spinUntil([&] { return (window = mainWindowOf(windows, kavo.pid())).has_value(); }, 30s))
        << kavo.standardError().constData();

    AccessibilityOutline reader(accessibility, windows, qint32(kavo.pid()), *window);
    QString outline;
    // The tree comes up a moment after the window, the pairing form's fields last.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<OutlineSnapshot> snapshot = reader.read(true);
        outline = snapshot ? snapshot->outline : QString();
        return outline.contains(QStringLiteral("\"Settings\"")) && outline.contains(QStringLiteral("\"Recording\"")) &&
               !rowNamed(outline, QStringLiteral("One-time code")).isEmpty();
    }, 30s)) << qPrintable(outline);
    EXPECT_TRUE(rowNamed(outline, QStringLiteral("One-time code")).contains(QStringLiteral("secure"))) << qPrintable(outline);

    // The menu opened through the bus shows its one item, disabled while idle.
    const auto app = accessibility.application(qint32(kavo.pid()));
    const auto bar = accessibility.copyAttributeValue(app, QString(ax::attribute::menuBar));
    ASSERT_TRUE(bar.ok() && bar.value.element()) << "no menu bar on the bus";
    const auto items = accessibility.copyAttributeValue(*bar.value.element(), QString(ax::attribute::children));
    ASSERT_TRUE(items.ok() && items.value.elements() && !items.value.elements()->isEmpty());
    ASSERT_EQ(accessibility.performAction(items.value.elements()->first(), QString(ax::action::press)), AXError::success);
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<OutlineSnapshot> snapshot = reader.read(true);
        outline = snapshot ? snapshot->outline : QString();
        return !rowNamed(outline, QStringLiteral("Stop recording")).isEmpty();
    }, 20s)) << qPrintable(outline);
    EXPECT_TRUE(rowNamed(outline, QStringLiteral("Stop recording")).contains(QStringLiteral("disabled")))
        << qPrintable(outline);
}

} // namespace
} // namespace kavo::test
