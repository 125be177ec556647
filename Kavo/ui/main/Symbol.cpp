#include "Kavo/ui/main/Symbol.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace kavo {

QString Symbol::path(const QString& name)
{
    const QString candidate = QStringLiteral(":/kavo/symbols/%1.svg").arg(name);
    return !name.isEmpty() && QFile::exists(candidate) ? candidate : QString();
}

bool Symbol::exists(const QString& name)
{
    return !path(name).isEmpty();
}

QPixmap Symbol::pixmap(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("kavo-symbol:%1:%2:%3:%4").arg(name).arg(size).arg(colour.rgba(), 0, 16).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QString file = path(name);
    if (file.isEmpty())
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return {};
    const int pixels = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF drawn = renderer.defaultSize();
        drawn.scale(pixels, pixels, Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2), drawn));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void Symbol::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal size = std::min(rect.width(), rect.height());
    const QPixmap symbol = pixmap(name, size, colour, ratio);
    if (symbol.isNull())
        return;
    painter.drawPixmap(QPointF(rect.center().x() - size / 2, rect.center().y() - size / 2), symbol);
}

} // namespace kavo
