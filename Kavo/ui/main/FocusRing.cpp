#include "Kavo/ui/main/FocusRing.h"

#include "Kavo/ui/main/Theme.h"

#include <QPainter>
#include <QPen>

namespace kavo {

void FocusRing::paint(QPainter& painter, const QRectF& shape, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = Theme::accent();
    colour.setAlphaF(0.75);
    painter.setPen(QPen(colour, 2.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = shape.adjusted(-1.75, -1.75, 1.75, 1.75);
    const qreal r = radius < 0 ? ring.height() / 2 : radius + 1.75;
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

} // namespace kavo
