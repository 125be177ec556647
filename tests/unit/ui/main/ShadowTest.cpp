#include "Kavo/ui/main/Shadow.h"

#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/Theme.h"

#include <QImage>
#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(ShadowTest, madeAtThePixelRatioAndCached)
{
    QColor shade = Theme::shadow();
    shade.setAlphaF(0.08);
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap first = Shadow::pixmap(QSizeF(120, 38), -1, 4, shade, ratio);
        const qreal spread = Shadow::spread(4);
        EXPECT_DOUBLE_EQ(first.devicePixelRatio(), ratio);
        EXPECT_EQ(first.width(), int(std::ceil((120 + 2 * spread) * ratio)));
        EXPECT_EQ(first.height(), int(std::ceil((38 + 2 * spread) * ratio)));
        EXPECT_EQ(Shadow::pixmap(QSizeF(120, 38), -1, 4, shade, ratio).cacheKey(), first.cacheKey());
        // Soft: the middle is darkest, the corner of the spread is clear.
        const QImage image = first.toImage();
        EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST(LensMarkTest, withoutTheImageAGradientDiscOfTheSize)
{
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        LensMark::paint(painter, QRectF(0, 0, 20, 20), 20, std::nullopt);
    }
    // White at the unit point (0.35, 0.25), darker further out, nothing outside the disc.
    const QColor light = canvas.pixelColor(7, 5);
    const QColor edge = canvas.pixelColor(16, 14);
    EXPECT_GT(light.lightness(), 240);
    EXPECT_LT(edge.lightness(), light.lightness());
    EXPECT_EQ(canvas.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(19, 19).alpha(), 0);
}

} // namespace
} // namespace kavo
