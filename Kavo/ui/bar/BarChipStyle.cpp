#include "Kavo/ui/bar/BarChipStyle.h"

#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

#include <QPainterPath>

namespace kavo {

qreal BarChipStyle::opacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.5;
    return pressed ? 0.7 : 1.0;
}

void BarChipStyle::paint(QPainter& painter, const QRectF& bounds, bool hovering, bool enabled, bool pressed)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(enabled, pressed));
    const QRectF shape = bounds.adjusted(1, 1, -1, -2);
    const qreal radius = shape.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape, radius, radius);
    QColor shadow = Theme::shadow();
    shadow.setAlphaF(0.08f);
    painter.fillPath(capsule.translated(0, 1), shadow);
    QColor fill = Qt::white;
    fill.setAlphaF(hovering ? 0.75f : 0.5f);
    painter.fillPath(capsule, fill);
    QColor edge = Qt::white;
    edge.setAlphaF(0.9f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsule);
}

} // namespace kavo
