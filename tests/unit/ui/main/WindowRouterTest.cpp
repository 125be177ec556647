#include "Kavo/ui/main/WindowRouter.h"

#include "Kavo/ui/main/MainWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(WindowRouterTest, oneInstanceRaisedAndBuiltAnewAfterClose)
{
    WindowRouter router;
    int built = 0;
    router.registerWindow(WindowRouter::demoId, [&] {
        ++built;
        return new QWidget;
    });
    QPointer<QWidget> first = router.open(WindowRouter::demoId);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(router.open(WindowRouter::demoId), first.data());
    EXPECT_EQ(built, 1);

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(router.window(WindowRouter::demoId), nullptr);
    QWidget* second = router.open(WindowRouter::demoId);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(built, 2);

    // Opened again right after a close, before the closed one is deleted: a new one too.
    QPointer<QWidget> closing = second;
    second->close();
    QWidget* third = router.open(WindowRouter::demoId);
    EXPECT_NE(third, closing.data());
    EXPECT_EQ(built, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(router.window(WindowRouter::demoId), third);
}

TEST(WindowRouterTest, unknownWindowOpensNothing)
{
    WindowRouter router;
    EXPECT_EQ(router.open(WindowRouter::mainId), nullptr);
    EXPECT_EQ(router.openSettings(), nullptr);
    router.registerSettings([] { return new QWidget; });
    EXPECT_NE(router.openSettings(), nullptr);
    EXPECT_TRUE(router.knows(WindowRouter::settingsId));
}

TEST(MainWindowPlacementTest, savedFrameOrPrimaryScreen)
{
    const QRect primary(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    const QSize minimum(920, 640);
    struct Case {
        const char* name;
        std::optional<QRect> saved;
        QList<QRect> screens;
        QRect expected;
    };
    const Case cases[] = {
        {"first open: default size centred", std::nullopt, {primary}, QRect(470, 200, 980, 680)},
        {"saved frame kept", QRect(100, 50, 1000, 700), {primary}, QRect(100, 50, 1000, 700)},
        {"on the second screen", QRect(2000, 100, 1000, 700), {primary, second}, QRect(2000, 100, 1000, 700)},
        {"second screen gone", QRect(2000, 100, 1000, 700), {primary}, QRect(460, 190, 1000, 700)},
        {"partly on screen stays", QRect(1500, 100, 1000, 700), {primary}, QRect(1500, 100, 1000, 700)},
        {"smaller than the minimum grows", QRect(10, 10, 300, 200), {primary}, QRect(10, 10, 920, 640)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::placement(c.saved, c.screens, primary, minimum), c.expected) << c.name;
}

} // namespace
} // namespace kavo
