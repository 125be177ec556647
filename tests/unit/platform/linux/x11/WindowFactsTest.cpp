#include "Kavo/platform/WindowLevel.h"
#include "Kavo/platform/linux/x11/WindowFacts.h"

#include <gtest/gtest.h>

namespace kavo {

TEST(WindowFacts, LayerFromOverrideRedirectAndWindowType)
{
    struct Case {
        bool overrideRedirect;
        QList<WindowType> types;
        int layer;
    };
    const Case cases[] = {
        {false, {}, WindowLevel::normal},
        {false, {WindowType::normal}, WindowLevel::normal},
        {false, {WindowType::dialog}, WindowLevel::normal},
        {false, {WindowType::utility}, WindowLevel::normal},
        {true, {}, WindowLevel::popUpMenu},
        {true, {WindowType::normal}, WindowLevel::popUpMenu},
        {false, {WindowType::menu}, WindowLevel::popUpMenu},
        {false, {WindowType::dropdownMenu}, WindowLevel::popUpMenu},
        {false, {WindowType::popupMenu}, WindowLevel::popUpMenu},
        {false, {WindowType::tooltip}, WindowLevel::popUpMenu},
        {false, {WindowType::combo}, WindowLevel::popUpMenu},
        {false, {WindowType::notification}, WindowLevel::popUpMenu},
        {false, {WindowType::dock}, WindowLevel::status},
        {false, {WindowType::desktop}, WindowLevel::desktop},
        // The first declared type decides, as for the window manager.
        {false, {WindowType::dialog, WindowType::popupMenu}, WindowLevel::normal},
        {false, {WindowType::popupMenu, WindowType::normal}, WindowLevel::popUpMenu},
    };
    for (const auto& c : cases) {
        WindowFacts facts;
        facts.overrideRedirect = c.overrideRedirect;
        facts.types = c.types;
        EXPECT_EQ(facts.layer(), c.layer) << "override-redirect " << c.overrideRedirect << ", " << c.types.size()
                                          << " types";
    }
}

TEST(WindowFacts, AlphaFromOpacityAbsentMeansOpaque)
{
    WindowFacts facts;
    EXPECT_DOUBLE_EQ(facts.alpha(), 1.0);
    facts.opacity = 0xffffffffu;
    EXPECT_DOUBLE_EQ(facts.alpha(), 1.0);
    facts.opacity = 0x7fffffffu;
    EXPECT_NEAR(facts.alpha(), 0.5, 1e-6);
    facts.opacity = 0;
    EXPECT_DOUBLE_EQ(facts.alpha(), 0.0);
}

TEST(WindowFacts, BoundsTakeTheToolkitShadowFrameOff)
{
    // left 20, right 24, top 10, bottom 30
    EXPECT_EQ(WindowFacts::clientArea(QRect(80, 90, 444, 340), QMargins(20, 10, 24, 30)), QRect(100, 100, 400, 300));
    EXPECT_EQ(WindowFacts::clientArea(QRect(80, 90, 444, 340), std::nullopt), QRect(80, 90, 444, 340));
    // Extents that would leave nothing are a mistake; the window is kept as it is.
    EXPECT_EQ(WindowFacts::clientArea(QRect(0, 0, 30, 30), QMargins(20, 20, 20, 20)), QRect(0, 0, 30, 30));
}

TEST(WindowFacts, InfoOfAWindow)
{
    WindowFacts facts;
    facts.window = 0x2a00007;
    facts.viewable = true;
    facts.area = QRect(100, 100, 400, 300);
    facts.wmName = QStringLiteral("latin name");
    facts.netWmName = QStringLiteral("Ünïcode name");
    facts.pid = 4242;
    const WindowInfo info = facts.info();
    EXPECT_EQ(info.number, 0x2a00007u);
    EXPECT_EQ(info.ownerPID, 4242);
    EXPECT_EQ(info.bounds, QRectF(100, 100, 400, 300));
    EXPECT_EQ(info.name, QStringLiteral("Ünïcode name"));
    EXPECT_TRUE(info.onScreen);

    facts.netWmName.clear();
    EXPECT_EQ(facts.name(), QStringLiteral("latin name"));
    facts.hidden = true; // minimised
    EXPECT_FALSE(facts.info().onScreen);
}

} // namespace kavo
