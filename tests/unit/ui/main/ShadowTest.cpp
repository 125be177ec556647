#include "Kavo/ui/main/Shadow.h"

#include "Kavo/ui/main/LensMark.h"
#include "Kavo/ui/main/Theme.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace kavo {
namespace {

// The shadow of a shape as painted on a clear canvas that just holds it.
QImage painted(QSizeF shape, qreal radius, qreal blur, const QColor& colour, qreal ratio)
{
    const qreal spread = Shadow::spread(blur);
    QImage canvas(QSize(std::ceil((shape.width() + 2 * spread) * ratio), std::ceil((shape.height() + 2 * spread) * ratio)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    Shadow::paint(painter, QRectF(QPointF(spread, spread), shape), radius, blur, {0, 0}, colour);
    return canvas;
}

TEST(ShadowTest, madeAtThePixelRatioAndCached)
{
    QColor shade = Theme::shadow();
    shade.setAlphaF(0.08);
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap first = Shadow::pixmap(QSizeF(120, 38), -1, 4, shade, ratio);
        const qreal spread = Shadow::spread(4);
        EXPECT_DOUBLE_EQ(first.devicePixelRatio(), ratio);
        EXPECT_EQ(first.height(), int(std::ceil((38 + 2 * spread) * ratio)));
        EXPECT_EQ(Shadow::pixmap(QSizeF(120, 38), -1, 4, shade, ratio).cacheKey(), first.cacheKey());
        // A longer capsule of the same height has the same ends: one pixmap serves both.
        EXPECT_EQ(Shadow::pixmap(QSizeF(300, 38), -1, 4, shade, ratio).cacheKey(), first.cacheKey());
        // Soft: the middle is darkest, the corner of the spread is clear.
        const QImage image = painted(QSizeF(120, 38), -1, 4, shade, ratio);
        EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST(ShadowTest, evenOnEverySideAndShapedAtTheCornersOnly)
{
    // A card's shadow is its short twin's with the straight edges longer: the same corners, the
    // same fall-off on the far sides as on the near ones, no seam or step where the edges grow.
    struct Case {
        const char* name;
        QSizeF shortShape;
        QSizeF longShape;
        qreal radius;
        qreal blur;
    };
    const Case cases[] = {
        {"card", {60, 40}, {640, 380}, 12, 1},
        {"capsule", {60, 38}, {226, 38}, -1, 4},
        {"stage's still", {120, 80}, {640, 360}, 10, 12},
    };
    const QColor shade = Qt::black;
    const auto maximumDifference = [](const QImage& one, const QImage& other) {
        int most = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                most = std::max(most, std::abs(qAlpha(one.pixel(x, y)) - qAlpha(other.pixel(x, y))));
        return most;
    };
    for (const Case& c : cases)
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << ratio);
            const QImage small = painted(c.shortShape, c.radius, c.blur, shade, ratio);
            const QImage large = painted(c.longShape, c.radius, c.blur, shade, ratio);
            const QRect corner(QPoint(0, 0), small.size() / 2);
            EXPECT_EQ(large.copy(corner), small.copy(corner));
            // Within the rasteriser's rounding.
            EXPECT_LE(maximumDifference(large, large.mirrored(true, false)), 1);
            EXPECT_LE(maximumDifference(large, large.mirrored(false, true)), 1);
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
