#include "Kavo/ui/bar/BarSwitches.h"

#include <gtest/gtest.h>

namespace kavo::test {

namespace {

QStringList args(std::initializer_list<const char*> items)
{
    QStringList list{QStringLiteral("kavo")};
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

TEST(BarSwitches, MaterialIsOneOfTheElevenNamesExactly)
{
    const struct {
        QStringList arguments;
        QString material;
    } cases[] = {
        {args({"--material", "sheet"}), QStringLiteral("sheet")},
        {args({"--material", "toolTip"}), QStringLiteral("toolTip")},
        {args({"--material", "Sheet"}), QStringLiteral("hudWindow")},
        {args({"--material"}), QStringLiteral("hudWindow")},
        {args({}), QStringLiteral("hudWindow")},
        {args({"--material", "menu", "--material", "sheet"}), QStringLiteral("menu")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarSwitches::material(c.arguments), c.material) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(BarSwitches::materials().size(), 11);
}

TEST(BarSwitches, NumbersAreTheWholeArgumentAndFinite)
{
    const struct {
        QStringList arguments;
        double alpha;
        double blur;
        float tint;
    } cases[] = {
        {args({}), 1.0, 8.0, 0.35f},
        {args({"--glass-alpha", "0.8", "--blur", "20", "--tint", "0"}), 0.8, 20.0, 0.0f},
        {args({"--glass-alpha", " 0.8"}), 1.0, 8.0, 0.35f},
        {args({"--glass-alpha", "0.8 "}), 1.0, 8.0, 0.35f},
        {args({"--glass-alpha", "opaque"}), 1.0, 8.0, 0.35f},
        {args({"--blur", "20px"}), 1.0, 8.0, 0.35f},
        {args({"--blur", "20", "--blur", "3"}), 1.0, 20.0, 0.35f},
        {args({"--blur", "nan", "--tint", "inf"}), 1.0, 8.0, 0.35f},
        {args({"--blur", "1e400"}), 1.0, 8.0, 0.35f},
        {args({"--tint", "1e39"}), 1.0, 8.0, 0.35f},
        {args({"--blur", "-2.5", "--glass-alpha", "1.7"}), 1.7, -2.5, 0.35f},
        {args({"--blur", "0x10"}), 1.0, 16.0, 0.35f},
        {args({"--blur"}), 1.0, 8.0, 0.35f},
    };
    for (const auto& c : cases) {
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(BarSwitches::glassAlpha(c.arguments), c.alpha) << name;
        EXPECT_DOUBLE_EQ(BarSwitches::blur(c.arguments), c.blur) << name;
        EXPECT_FLOAT_EQ(BarSwitches::tint(c.arguments), c.tint) << name;
    }
}

} // namespace kavo::test
