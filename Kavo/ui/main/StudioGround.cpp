#include "Kavo/ui/main/StudioGround.h"

#include "Kavo/ui/main/Theme.h"

#include <QPainter>
#include <QRadialGradient>

namespace kavo {

namespace {

void glow(QPainter& painter, const QRectF& area, QPointF unitCentre, qreal radius, QColor colour)
{
    const QPointF centre(area.left() + unitCentre.x() * area.width(), area.top() + unitCentre.y() * area.height());
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, colour);
    colour.setAlpha(0);
    gradient.setColorAt(1, colour);
    painter.fillRect(area, gradient);
}

} // namespace

StudioGround::StudioGround(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
}

void StudioGround::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    painter.fillRect(area, Theme::bg());
    glow(painter, area, {0.12, 0}, 420, QColor(220, 232, 241));
    glow(painter, area, {0.9, 0.04}, 380, QColor(230, 225, 242));
}

} // namespace kavo
