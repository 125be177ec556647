#include "Kavo/ui/main/StatusMark.h"

#include "Kavo/ui/main/Theme.h"

#include <QPainter>

#include <cmath>

namespace kavo {

StatusMark::StatusMark(qreal dot, qreal halo, QWidget* parent)
    : QWidget(parent)
    , m_dotSize(dot)
    , m_haloSize(halo)
    , m_halo(Theme::faint())
    , m_dot(Theme::faint())
{
    const int side = int(std::ceil(std::max(dot, halo)));
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
}

void StatusMark::setColors(QColor halo, QColor dot)
{
    if (halo == m_halo && dot == m_dot)
        return;
    m_halo = halo;
    m_dot = dot;
    update();
}

void StatusMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    if (m_haloSize > 0) {
        QColor halo = m_halo;
        halo.setAlphaF(0.14);
        painter.setBrush(halo);
        painter.drawEllipse(centre, m_haloSize / 2, m_haloSize / 2);
    }
    painter.setBrush(m_dot);
    painter.drawEllipse(centre, m_dotSize / 2, m_dotSize / 2);
}

} // namespace kavo
