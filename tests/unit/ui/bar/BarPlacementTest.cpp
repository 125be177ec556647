#include "Kavo/ui/bar/BarPlacement.h"

#include <gtest/gtest.h>

namespace kavo::test {

TEST(BarPlacement, TheFirstShowIsCentred14BelowTheTopOfTheAvailableArea)
{
    EXPECT_EQ(BarPlacement::firstOrigin(QRect(0, 0, 1440, 875), QSize(600, 44)), QPoint(420, 14));
    // Below a top panel 24 high, on a second screen.
    EXPECT_EQ(BarPlacement::firstOrigin(QRect(1920, 24, 1280, 1000), QSize(600, 44)), QPoint(2260, 38));
}

TEST(BarPlacement, ARestoredFrameIsBroughtWhollyOntoTheScreenItMostlyLiesOn)
{
    const QRect left(0, 24, 1920, 1056);
    const QRect right(1920, 0, 1280, 1024);
    const QList<QRect> areas{left, right};
    const struct {
        const char* name;
        QRect frame;
        QPoint origin;
    } cases[] = {
        {"wholly on the left screen stays", QRect(100, 300, 600, 44), QPoint(100, 300)},
        {"under the top panel", QRect(100, 0, 600, 44), QPoint(100, 24)},
        {"mostly on the right, past its bottom", QRect(2000, 1010, 600, 44), QPoint(2000, 980)},
        {"across both, mostly left", QRect(1500, 500, 600, 44), QPoint(1320, 500)},
        {"across both, mostly right", QRect(1800, 500, 600, 44), QPoint(1920, 500)},
        {"off every screen goes to the primary", QRect(-5000, -5000, 600, 44), QPoint(0, 24)},
        {"below every screen", QRect(300, 4000, 600, 44), QPoint(300, 1036)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarPlacement::keptOnScreen(c.frame, areas, left), c.origin) << c.name;
}

TEST(BarPlacement, AFrameWiderThanTheScreenKeepsItsLeftEdgeOnIt)
{
    EXPECT_EQ(BarPlacement::keptOnScreen(QRect(-50, 10, 900, 44), {QRect(0, 0, 800, 600)}, QRect(0, 0, 800, 600)),
              QPoint(0, 10));
}

} // namespace kavo::test
