// Resizing the shared window to a preset through the window manager, and the undo, on fakes:
// the fake manager changes the window list as the real one would, or plays an application
// that refuses.
#include "Kavo/control/WindowResize.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeWindowControl.h"
#include "fakes/FakeWindowServer.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using Reason = WindowSizing::Report::Reason;

class WindowResizeTest : public testing::Test {
protected:
    static constexpr qint32 appPid = 42;
    static constexpr std::uint32_t number = 7;
    static inline const QRectF start {100, 50, 900, 700};
    // A 1920 x 1080 display with a 30-point panel on top, and one to its right.
    static inline const WindowResize::ScreenFrame primary {{0, 0, 1920, 1080}, {0, 30, 1920, 1050}};
    static inline const WindowResize::ScreenFrame right {{1920, 0, 1440, 900}, {1920, 0, 1440, 900}};

    WindowResizeTest() : wm(windows)
    {
        const AXElement app = ax.addApplication(appPid);
        element = ax.add(app, FakeElement {.role = QStringLiteral("AXWindow"), .title = QStringLiteral("Doc"),
                                           .frame = start,
                                           .settable = {QStringLiteral("AXSize"), QStringLiteral("AXPosition")}});
        windows.setWindows({WindowInfo {.number = number, .ownerPID = appPid, .bounds = start,
                                        .name = QStringLiteral("Doc"), .onScreen = true}});
        wm.setFrameState(number, {});
    }

    WindowResize::Services services() { return {ax, windows, wm, clock}; }

    WindowResize::Outcome apply(const QString& preset, QList<WindowResize::ScreenFrame> screens = {primary})
    {
        return WindowResize::apply(preset, number, appPid, screens, services());
    }

    QRectF bounds() { return windows.window(number)->bounds; }

    FakeAccessibility ax;
    FakeWindowServer windows;
    FakeWindowControl wm;
    FakeClock clock;
    AXElement element;
};

TEST_F(WindowResizeTest, outcomes)
{
    struct Case {
        const char* what;
        QString preset;
        QList<WindowResize::ScreenFrame> screens;
        WindowFrameState state;
        FakeWindowControl::MoveResizeEffect application;
        WindowSizing::Report report;
        std::optional<QRectF> landed; // where the window ends; absent: where it started
        bool undo;
    };
    const auto keepsSize = [](const QRectF& current, const QRectF& wanted) { return QRectF(wanted.topLeft(), current.size()); };
    const auto atMost1000 = [](const QRectF&, const QRectF& wanted) {
        return QRectF(wanted.topLeft(), QSizeF(std::min(wanted.width(), 1000.0), wanted.height()));
    };
    const Case cases[] = {
        {"reached", QStringLiteral("1280x720"), {primary}, {}, {}, {QStringLiteral("1280x720"), 1280, 720, true, {}, {}},
         QRectF(100, 50, 1280, 720), true},
        {"an unknown name takes the default", QStringLiteral("huge"), {primary}, {}, {},
         {QStringLiteral("huge"), 1866, 1050, true, Reason::fittedToScreen, {}}, QRectF(54, 30, 1866, 1050), true},
        {"decorations are fitted too", QStringLiteral("1920x1080"), {primary}, {.extents = QMargins(2, 24, 2, 4)}, {},
         {QStringLiteral("1920x1080"), 1816, 1022, true, Reason::fittedToScreen, {}}, QRectF(100, 54, 1816, 1022), true},
        {"the display under most of the window", QStringLiteral("1440x900"), {right, primary}, {}, {},
         {QStringLiteral("1440x900"), 1440, 900, true, {}, {}}, QRectF(100, 50, 1440, 900), true},
        {"full screen", QStringLiteral("1280x720"), {primary}, {.fullScreen = true}, {},
         {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"maximised", QStringLiteral("1280x720"), {primary}, {.maximized = true}, {},
         {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"a fixed size", QStringLiteral("1280x720"), {primary}, {.resizable = false}, {},
         {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"no display", QStringLiteral("1280x720"), {}, {}, {},
         {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"a display elsewhere", QStringLiteral("1280x720"), {{{5000, 0, 100, 100}, {5000, 0, 100, 100}}}, {}, {},
         {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"the application keeps its size and is moved back", QStringLiteral("1920x1080"), {primary}, {}, keepsSize,
         {QStringLiteral("1920x1080"), 900, 700, false, Reason::notResizable, {}}, {}, false},
        {"the application takes another size", QStringLiteral("1280x720"), {primary}, {}, atMost1000,
         {QStringLiteral("1280x720"), 1000, 720, true, Reason::appLimited, {}}, QRectF(100, 50, 1000, 720), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows.setBounds(number, start);
        wm.setFrameState(number, c.state);
        wm.onMoveResize(c.application);
        const WindowResize::Outcome outcome = apply(c.preset, c.screens);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(bounds(), c.landed.value_or(start));
        EXPECT_EQ(outcome.undo.has_value(), c.undo);
        if (outcome.undo) {
            EXPECT_EQ(outcome.undo->original, start);
            wm.onMoveResize({});
            EXPECT_TRUE(outcome.undo->restore(services()));
            EXPECT_EQ(bounds(), start);
        }
    }
}

TEST_F(WindowResizeTest, aWindowAtTheTargetIsLeftAlone)
{
    windows.setBounds(number, QRectF(10, 40, 1281, 719));
    ax.setAttribute(element, QStringLiteral("AXSize"), QSizeF(1281, 719));
    ax.setAttribute(element, QStringLiteral("AXPosition"), QPointF(10, 40));
    const auto outcome = apply(QStringLiteral("1280x720"));
    EXPECT_EQ(outcome.report, (WindowSizing::Report {QStringLiteral("1280x720"), 1281, 719, false, {}, {}}));
    EXPECT_FALSE(outcome.undo);
    EXPECT_TRUE(wm.requests().isEmpty());
}

TEST_F(WindowResizeTest, fullScreenOrNoElement)
{
    ax.setAttribute(element, QStringLiteral("AXFullScreen"), true);
    EXPECT_EQ(apply(QStringLiteral("1280x720")).report.reason, Reason::notResizable);
    ax.setAttribute(element, QStringLiteral("AXFullScreen"), AXValue());
    ax.remove(element);
    const auto outcome = apply(QStringLiteral("1280x720"));
    EXPECT_EQ(outcome.report, (WindowSizing::Report {QStringLiteral("1280x720"), 900, 700, false, Reason::notResizable, {}}));
    EXPECT_TRUE(wm.requests().isEmpty());
}

TEST_F(WindowResizeTest, restore)
{
    const auto outcome = apply(QStringLiteral("1280x720"));
    ASSERT_TRUE(outcome.undo);
    // The accessibility frame cannot be read, but the window is there: the undo is attempted.
    ax.failElement(element, AXError::cannotComplete);
    EXPECT_TRUE(outcome.undo->restore(services()));
    EXPECT_EQ(bounds(), start);

    const auto again = apply(QStringLiteral("1280x720"));
    ASSERT_FALSE(again.undo) << "the element was unreadable, so no resize";
    ax.failElement(element, AXError::success);
    const auto third = apply(QStringLiteral("1280x720"));
    ASSERT_TRUE(third.undo);
    // An application that refuses to go back: the undo says so.
    wm.onMoveResize([](const QRectF& current, const QRectF&) { return current; });
    EXPECT_FALSE(third.undo->restore(services()));
    // A closed window needs no undo.
    windows.setWindows({});
    EXPECT_TRUE(third.undo->restore(services()));
}

} // namespace
} // namespace kavo::test
