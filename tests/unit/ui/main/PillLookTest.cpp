#include "Kavo/ui/main/PillLook.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(PillLookTest, eachStateOfEachKind)
{
    using Shadow = PillLook::Shadow;
    struct Case {
        const char* name;
        PillKind kind;
        bool hovered, pressed, enabled;
        qreal opacity, scale, topStop;
        QColor fill, label;
        Shadow shadow;
    };
    const QColor none = Qt::transparent;
    const Case cases[] = {
        {"ink at rest", PillKind::ink, false, false, true, 1, 1, 0.93, none, Theme::ink(), {0.08, 4, 4}},
        {"ink hovered", PillKind::ink, true, false, true, 1, 1, 1.0, none, Theme::ink(), {0.08, 4, 4}},
        {"ink pressed", PillKind::ink, true, true, true, 1, 0.985, 1.0, none, Theme::ink(), {0.04, 2, 1}},
        {"ink disabled keeps every layer", PillKind::ink, false, false, false, 0.45, 1, 0.93, none, Theme::ink(),
         {0.08, 4, 4}},
        {"glass at rest", PillKind::glass, false, false, true, 1, 1, 0, Theme::window(), Theme::ink(), {}},
        {"glass hovered", PillKind::glass, true, false, true, 1, 1, 0, Theme::selected(), Theme::ink(), {}},
        {"glass pressed changes opacity only", PillKind::glass, false, true, true, 0.7, 1, 0, Theme::window(),
         Theme::ink(), {}},
        {"glass disabled", PillKind::glass, false, false, false, 0.5, 1, 0, Theme::window(), Theme::ink(), {}},
        {"glass disabled and pressed", PillKind::glass, false, true, false, 0.5, 1, 0, Theme::window(), Theme::ink(), {}},
        {"quiet at rest", PillKind::quiet, false, false, true, 1, 1, 0, none, Theme::body(), {}},
        {"quiet hovered", PillKind::quiet, true, false, true, 1, 1, 0, Theme::window(), Theme::ink(), {}},
        {"quiet pressed", PillKind::quiet, false, true, true, 0.6, 1, 0, none, Theme::body(), {}},
        {"quiet disabled", PillKind::quiet, false, false, false, 0.4, 1, 0, none, Theme::body(), {}},
    };
    for (const Case& c : cases) {
        const PillLook look = PillLook::of(c.kind, c.hovered, c.pressed, c.enabled);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.name;
        EXPECT_DOUBLE_EQ(look.scale, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(look.topStopOpacity, c.topStop) << c.name;
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.label, c.label) << c.name;
        EXPECT_EQ(look.shadow, c.shadow) << c.name;
    }
}

TEST(PillLookTest, metricsOfEachKind)
{
    struct Case {
        PillKind kind;
        qreal fontSize;
        Theme::Weight weight;
        qreal padding, verticalPadding, minimumHeight, radius;
        int animationMs;
    };
    const Case cases[] = {
        {PillKind::ink, 13, Theme::Weight::medium, 18, 0, 38, PillLook::capsule, 120},
        {PillKind::glass, 12.5, Theme::Weight::regular, 14, 0, 32, 8, 0},
        {PillKind::quiet, 12.5, Theme::Weight::regular, 8, 5, 0, 7, 0},
    };
    for (const Case& c : cases) {
        const PillLook look = PillLook::of(c.kind, false, false, true);
        EXPECT_DOUBLE_EQ(look.fontSize, c.fontSize);
        EXPECT_EQ(look.weight, c.weight);
        EXPECT_DOUBLE_EQ(look.horizontalPadding, c.padding);
        EXPECT_DOUBLE_EQ(look.verticalPadding, c.verticalPadding);
        EXPECT_DOUBLE_EQ(look.minimumHeight, c.minimumHeight);
        EXPECT_DOUBLE_EQ(look.radius, c.radius);
        EXPECT_EQ(look.pressAnimationMs, c.animationMs);
    }
}

TEST(PillLookTest, quietColourAtRestInkWhileHovered)
{
    EXPECT_EQ(PillLook::of(PillKind::quiet, false, false, true, Theme::danger()).label, Theme::danger());
    EXPECT_EQ(PillLook::of(PillKind::quiet, true, false, true, Theme::danger()).label, Theme::ink());
}

} // namespace
} // namespace kavo
