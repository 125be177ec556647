#include "Kavo/ui/main/Shadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavo {

namespace {

// One horizontal and one vertical box pass over the alpha channel; three of them approach a
// Gaussian blur.
void boxBlur(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int width = image.width();
    const int height = image.height();
    std::vector<int> line(std::max(width, height));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                line[j] = at(i, j);
            int sum = 0;
            for (int j = -radius; j <= radius; ++j)
                sum += line[std::clamp(j, 0, length - 1)];
            for (int j = 0; j < length; ++j) {
                at(i, j) = sum / (2 * radius + 1);
                sum += line[std::min(j + radius + 1, length - 1)] - line[std::max(j - radius, 0)];
            }
        }
    };
    auto alpha = [&](int x, int y) -> uchar& { return image.scanLine(y)[x]; };
    pass(height, width, [&](int y, int x) -> uchar& { return alpha(x, y); });
    pass(width, height, [&](int x, int y) -> uchar& { return alpha(x, y); });
}

} // namespace

qreal Shadow::spread(qreal blur)
{
    return std::ceil(blur * 1.5) + 1;
}

QPixmap Shadow::pixmap(QSizeF shape, qreal radius, qreal blur, const QColor& colour, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("kavo-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(colour.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const qreal margin = spread(blur);
    const QSizeF outer(shape.width() + 2 * margin, shape.height() + 2 * margin);
    QImage mask(QSize(std::ceil(outer.width() * devicePixelRatio), std::ceil(outer.height() * devicePixelRatio)),
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        const QRectF rect(QPointF(margin, margin), shape);
        const qreal r = radius < 0 ? shape.height() / 2 : radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(rect, r, r);
    }
    // The blur radius is about twice the Gaussian's deviation; three box passes of about the
    // deviation each come close to it.
    const int box = std::max(1, int(std::lround(blur * devicePixelRatio / 2)));
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, box);

    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter painter(&tinted);
        painter.drawImage(0, 0, mask);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(tinted);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void Shadow::paint(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset,
                   const QColor& colour)
{
    if (colour.alpha() == 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap shadow = pixmap(shape.size(), radius, blur, colour, ratio);
    const qreal margin = spread(blur);
    painter.drawPixmap(shape.topLeft() + offset - QPointF(margin, margin), shadow);
}

} // namespace kavo
