#include "Kavo/ui/bar/BarIconStyle.h"

#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

namespace kavo {

qreal BarIconStyle::opacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.4;
    return pressed ? 0.6 : 1.0;
}

QColor BarIconStyle::foreground(bool hovering)
{
    return hovering ? Theme::ink() : Theme::accent();
}

void BarIconStyle::paint(QPainter& painter, const QRectF& bounds, bool hovering, bool enabled, bool pressed)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(enabled, pressed));
    const qreal side = std::min<qreal>(size, std::min(bounds.width(), bounds.height())) - 2;
    const QRectF circle(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    QColor shadow = Theme::shadow();
    shadow.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(circle.translated(0, 1));
    QColor fill = Qt::white;
    fill.setAlphaF(hovering ? 0.8f : 0.5f);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QColor edge = Qt::white;
    edge.setAlphaF(0.9f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

} // namespace kavo
