#include "Kavo/ui/main/Symbol.h"

#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/Theme.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(SymbolTest, everyNamedSymbolIsTintedAtThePixelRatio)
{
    const char* names[] = {"arrow.clockwise", "gearshape",        "display",      "macwindow",
                           "checkmark",       "rectangle.dashed", "chevron.left", "chevron.right",
                           "chevron.down",    "film",             "camera.aperture", "circle.grid.3x3.fill",
                           "rectangle.stack", "xmark",            "record.circle", "link"};
    for (const char* name : names) {
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap pixmap = Symbol::pixmap(QString::fromLatin1(name), 13, Theme::muted(), ratio);
            ASSERT_FALSE(pixmap.isNull()) << name;
            EXPECT_EQ(pixmap.size(), QSize(int(13 * ratio), int(13 * ratio))) << name;
            EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio) << name;
            // Every drawn pixel carries the tint and nothing else.
            const QImage image = pixmap.toImage();
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    drawn += pixel.alpha() > 0;
                    if (pixel.alpha() == 255)
                        EXPECT_EQ(pixel.rgb(), Theme::muted().rgb()) << name;
                }
            EXPECT_GT(drawn, 0) << name;
        }
    }
}

TEST(SymbolTest, unknownNameGivesNothing)
{
    EXPECT_FALSE(Symbol::exists(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Symbol::pixmap(QStringLiteral("no.such.symbol"), 12, Theme::ink(), 1).isNull());
    EXPECT_FALSE(Symbol::exists(QString()));
}

TEST(SymbolTest, markImageIsInTheResources)
{
    ASSERT_TRUE(LensMark::orb().has_value());
    EXPECT_FALSE(LensMark::orb()->isNull());
}

} // namespace
} // namespace kavo
