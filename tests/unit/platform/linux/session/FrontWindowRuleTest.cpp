#include "Kavo/platform/linux/session/FrontWindowRule.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace kavo {
namespace {

// The focus moving through the application's windows, and where it came to the front.
TEST(FrontWindowRule, OnlyAWindowThatCountsTakingTheFocusFromOutsideBringsItToTheFront)
{
    QWindow main;
    QWindow settings;
    QWindow menu;
    menu.setFlags(Qt::Popup);
    QWindow bar;
    bar.setFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    QWindow prompt;
    prompt.setFlags(Qt::Dialog);

    struct Step {
        const QWindow* focus;
        bool cameToFront;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a window from outside", {{&main, true}}},
        {"back after another application had it", {{&main, true}, {nullptr, false}, {&main, true}}},
        {"from one window to another", {{&main, true}, {&settings, false}, {&main, false}}},
        {"a menu of the window in between", {{&main, true}, {&menu, false}, {&main, false}}},
        {"a tray menu opening a window", {{&menu, false}, {&main, true}}},
        {"a tray menu closed after a window had it", {{&main, true}, {&menu, false}, {nullptr, false}, {&main, true}}},
        {"the bar and its pop-over alone", {{&bar, false}, {&menu, false}, {nullptr, false}, {&menu, false}}},
        {"a window opened from the bar's pop-over", {{&menu, false}, {&settings, true}}},
        {"a dialog that does not count", {{&prompt, false}, {&main, true}, {&prompt, false}, {&main, false}}},
    };
    for (const Case& c : cases) {
        FrontWindowRule rule([&](const QWindow& window) { return &window == &main || &window == &settings; });
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(rule.focusMoved(c.steps[i].focus), c.steps[i].cameToFront) << c.name << ", step " << i;
    }
}

TEST(FrontWindowRule, ByDefaultOrdinaryWindowsAndDialogsCount)
{
    struct Case {
        Qt::WindowFlags flags;
        bool counts;
    };
    const Case cases[] = {
        {Qt::Window, true},
        {Qt::Dialog, true},
        {Qt::Popup, false},
        {Qt::Tool, false},
        {Qt::ToolTip, false},
        {Qt::Window | Qt::WindowDoesNotAcceptFocus, false},
    };
    for (const Case& c : cases) {
        QWindow window;
        window.setFlags(c.flags);
        FrontWindowRule rule;
        EXPECT_EQ(rule.focusMoved(&window), c.counts) << c.flags.toInt();
    }
}

} // namespace
} // namespace kavo
