#include "TestWindows.h"

#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QThread>

namespace kavo::test {

namespace {

const WindowInfo* find(const QList<WindowInfo>& windows, std::uint32_t number)
{
    for (const auto& w : windows)
        if (w.number == number)
            return &w;
    return nullptr;
}

qsizetype indexOf(const QList<WindowInfo>& windows, std::uint32_t number)
{
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (windows[i].number == number)
            return i;
    return -1;
}

} // namespace

TEST(X11WindowServer, ListsWindowsFrontToBackWithMenusAtPopUpLevel)
{
    TestWindows program;
    const auto back = program.openWindow(QStringLiteral("back"), QRect(100, 100, 400, 300), Qt::red).xid;
    const auto frontWindow = program.openWindow(QStringLiteral("front"), QRect(300, 200, 400, 300), Qt::blue);
    const auto front = frontWindow.xid;
    const auto [menu, menuRect] = program.openMenu(QStringLiteral("front"), Qt::green);

    X11WindowServer server;
    const auto windows = server.onScreenWindows();
    ASSERT_NE(find(windows, back), nullptr);
    ASSERT_NE(find(windows, front), nullptr);
    ASSERT_NE(find(windows, menu), nullptr);
    EXPECT_LT(indexOf(windows, menu), indexOf(windows, front));
    EXPECT_LT(indexOf(windows, front), indexOf(windows, back));

    const WindowInfo& f = *find(windows, front);
    EXPECT_EQ(f.ownerPID, program.pid());
    EXPECT_EQ(f.layer, WindowLevel::normal);
    EXPECT_EQ(f.name, QStringLiteral("front"));
    // The client area, without openbox's frame, where the application itself sees it.
    EXPECT_EQ(f.bounds, QRectF(frontWindow.geometry));
    EXPECT_EQ(f.bounds.size(), QSizeF(400, 300));
    EXPECT_DOUBLE_EQ(f.alpha, 1.0);

    const WindowInfo& m = *find(windows, menu);
    EXPECT_EQ(m.layer, WindowLevel::popUpMenu);
    EXPECT_EQ(m.ownerPID, program.pid());
    EXPECT_EQ(m.bounds, QRectF(menuRect));

    // A pass over windows already seen costs one round trip.
    server.onScreenWindows();
    EXPECT_EQ(server.lastRoundTrips(), 1);

    const auto single = server.window(front);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->bounds, f.bounds);
    EXPECT_EQ(single->ownerPID, program.pid());
    EXPECT_FALSE(server.window(0x7ffffff0).has_value());
}

TEST(X11WindowServer, AServerThatLivesOnListsAPopUpMappedAfterItWasFirstSeen)
{
    // A toolkit keeps a menu's window between openings: the list must follow it being
    // unmapped and mapped again, as a server made afresh would see it.
    TestWindows program;
    program.openWindow(QStringLiteral("main"), QRect(100, 100, 400, 300), Qt::red);
    X11WindowServer server;
    server.onScreenWindows();

    const auto [menu, firstRect] = program.openMenu(QStringLiteral("main"), Qt::green);
    ASSERT_TRUE(spinUntil([&] { return find(server.onScreenWindows(), menu) != nullptr; }));
    program.closeMenu(QStringLiteral("main"));
    ASSERT_TRUE(spinUntil([&] { return find(server.onScreenWindows(), menu) == nullptr; }));

    const auto [again, rect] = program.openMenu(QStringLiteral("main"), Qt::blue);
    ASSERT_EQ(again, menu);
    const auto windows = server.onScreenWindows();
    const WindowInfo* listed = find(windows, menu);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->layer, WindowLevel::popUpMenu);
    EXPECT_EQ(listed->ownerPID, program.pid());
    EXPECT_EQ(listed->bounds, QRectF(rect));
    EXPECT_EQ(server.lastRoundTrips(), 1);
}

} // namespace kavo::test
