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
    // Walked through one pointer: a scanLine() per pixel costs more than the blur itself.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<int> line(std::max(width, height));
    auto pass = [&](int count, int length, qsizetype across, qsizetype along) {
        for (int i = 0; i < count; ++i) {
            uchar* const start = bits + i * across;
            for (int j = 0; j < length; ++j)
                line[j] = start[j * along];
            int sum = 0;
            for (int j = -radius; j <= radius; ++j)
                sum += line[std::clamp(j, 0, length - 1)];
            for (int j = 0; j < length; ++j) {
                start[j * along] = uchar(sum / (2 * radius + 1));
                sum += line[std::min(j + radius + 1, length - 1)] - line[std::max(j - radius, 0)];
            }
        }
    };
    pass(height, width, stride, 1);
    pass(width, height, 1, stride);
}

// The tinted blur of a rounded rectangle (device pixels) on a clear canvas of the size.
QImage blurred(QSize canvas, const QRectF& shape, qreal radius, int box, const QColor& colour)
{
    QImage mask(canvas, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(shape, radius, radius);
    }
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, box);

    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawImage(0, 0, mask);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), colour);
    return tinted;
}

// The tile grown to the size by repeating its middle column and row: past the corners every
// column (row) of the blur of a straight edge is the same.
QImage stretched(const QImage& tile, QSize size, QPoint middle)
{
    const int extraX = size.width() - tile.width();
    const int extraY = size.height() - tile.height();
    QImage grown(size, tile.format());
    for (int y = 0; y < size.height(); ++y) {
        const int row = y < middle.y() ? y : y <= middle.y() + extraY ? middle.y() : y - extraY;
        const auto* source = reinterpret_cast<const QRgb*>(tile.constScanLine(row));
        auto* target = reinterpret_cast<QRgb*>(grown.scanLine(y));
        const int x = middle.x();
        std::copy(source, source + x, target);
        std::fill(target + x, target + x + extraX + 1, source[x]);
        std::copy(source + x + 1, source + tile.width(), target + x + extraX + 1);
    }
    return grown;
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

    const qreal ratio = devicePixelRatio;
    const qreal margin = spread(blur);
    const qreal corner = radius < 0 ? shape.height() / 2 : radius;
    const QSize size(std::ceil((shape.width() + 2 * margin) * ratio), std::ceil((shape.height() + 2 * margin) * ratio));
    // Only the corners need blurring: a tile that keeps them (the radius and the blur's reach
    // from the canvas's edge) is blurred, and a card's long straight edges are copies.
    const int reach = int(std::ceil((corner + 2 * margin) * ratio)) + 1;
    const int spareX = std::max(0, size.width() - 2 * reach - 1);
    const int spareY = std::max(0, size.height() - 2 * reach - 1);
    const QRectF tileShape(margin * ratio, margin * ratio, shape.width() * ratio - spareX,
                           shape.height() * ratio - spareY);
    // The blur radius is about twice the Gaussian's deviation; three box passes of about the
    // deviation each come close to it.
    const int box = std::max(1, int(std::lround(blur * ratio / 2)));
    QImage image = blurred(size - QSize(spareX, spareY), tileShape, corner * ratio, box, colour);
    if (spareX > 0 || spareY > 0)
        image = stretched(image, size, QPoint(spareX > 0 ? reach : 0, spareY > 0 ? reach : 0));

    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(ratio);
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
