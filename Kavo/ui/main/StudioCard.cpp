#include "Kavo/ui/main/StudioCard.h"

#include "Kavo/ui/main/Shadow.h"
#include "Kavo/ui/main/Theme.h"

#include <QPainter>

namespace kavo {

StudioCard::StudioCard(QWidget* parent, qreal radius)
    : QWidget(parent)
    , m_radius(radius)
{
    setContentsMargins(spill());
}

void StudioCard::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

QRectF StudioCard::face() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(spill()));
}

void StudioCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = face();
    QColor shade = Theme::shadow();
    shade.setAlphaF(0.05);
    Shadow::paint(painter, card, m_radius, 1, {0, 1}, shade);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, m_radius, m_radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::line(), 1));
    painter.drawRoundedRect(card, m_radius, m_radius);
}

} // namespace kavo
