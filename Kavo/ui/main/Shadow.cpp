#include "Kavo/ui/main/Shadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <array>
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

// Where a shape's shadow is cut: past its corners (the radius and the blur's reach from the
// canvas's edge) every column (row) of the blur of a straight edge is the same, so a tile
// holding the corners and one such column (row) is all that needs blurring.
struct Cut {
    QSize full;   // the whole shadow, device pixels
    QPoint middle; // the tile's repeated column and row (0 along a side with nothing spare)
    QSize spare;   // device pixels the tile lacks along each side
};

Cut cutOf(QSizeF shape, qreal corner, qreal margin, qreal ratio)
{
    const QSize full(std::ceil((shape.width() + 2 * margin) * ratio), std::ceil((shape.height() + 2 * margin) * ratio));
    const int reach = int(std::ceil((corner + 2 * margin) * ratio)) + 1;
    const QSize spare(std::max(0, full.width() - 2 * reach - 1), std::max(0, full.height() - 2 * reach - 1));
    return {full, QPoint(spare.width() > 0 ? reach : 0, spare.height() > 0 ? reach : 0), spare};
}

} // namespace

qreal Shadow::spread(qreal blur)
{
    return std::ceil(blur * 1.5) + 1;
}

QPixmap Shadow::pixmap(QSizeF shape, qreal radius, qreal blur, const QColor& colour, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio;
    const qreal margin = spread(blur);
    const qreal corner = radius < 0 ? shape.height() / 2 : radius;
    const Cut cut = cutOf(shape, corner, margin, ratio);
    const QSize tile = cut.full - cut.spare;
    const QRectF tileShape(margin * ratio, margin * ratio, shape.width() * ratio - cut.spare.width(),
                           shape.height() * ratio - cut.spare.height());
    // Keyed by what the tile holds: cards of one radius share it whatever their length.
    const QString key = QStringLiteral("kavo-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(tileShape.width())
                            .arg(tileShape.height())
                            .arg(corner)
                            .arg(blur)
                            .arg(colour.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // The blur radius is about twice the Gaussian's deviation; three box passes of about the
    // deviation each come close to it.
    const int box = std::max(1, int(std::lround(blur * ratio / 2)));
    QPixmap result = QPixmap::fromImage(blurred(tile, tileShape, corner * ratio, box, colour));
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
    const qreal margin = spread(blur);
    const QPixmap tile = pixmap(shape.size(), radius, blur, colour, ratio);
    const QPointF origin = shape.topLeft() + offset - QPointF(margin, margin);
    const Cut cut = cutOf(shape.size(), radius < 0 ? shape.height() / 2 : radius, margin, ratio);
    if (cut.spare == QSize(0, 0)) {
        painter.drawPixmap(origin, tile);
        return;
    }
    // Three spans each way, in the tile's device pixels and where they land: the near corner,
    // the middle column (row) stretched over what the tile lacks, the far corner.
    struct Span {
        int from;
        int length;
        qreal at;
        qreal stretch;
    };
    const auto spans = [ratio](int middle, int spare, int whole, qreal start) {
        const int far = whole - spare - middle - 1;
        return std::array<Span, 3>{Span{0, middle, start, qreal(middle)},
                                   Span{middle, 1, start + middle / ratio, qreal(spare + 1)},
                                   Span{middle + 1, far, start + (middle + spare + 1) / ratio, qreal(far)}};
    };
    const auto columns = spans(cut.middle.x(), cut.spare.width(), cut.full.width(), origin.x());
    const auto rows = spans(cut.middle.y(), cut.spare.height(), cut.full.height(), origin.y());
    painter.save();
    // The repeated column and row are copied, never blended with their neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Span& row : rows)
        for (const Span& column : columns)
            if (row.length > 0 && column.length > 0)
                painter.drawPixmap(QRectF(column.at, row.at, column.stretch / ratio, row.stretch / ratio), tile,
                                   QRectF(column.from, row.from, column.length, row.length));
    painter.restore();
}

} // namespace kavo
