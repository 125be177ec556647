#include "Kavo/ui/bar/BarSpinner.h"

#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

#include <QPainter>

namespace kavo {

namespace {

constexpr int spokes = 8;
// Eight steps a second: enough to read as turning, cheap enough to leave on.
constexpr int stepMs = 125;

} // namespace

BarSpinner::BarSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("Uploading"));
    m_timer.setInterval(stepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void BarSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BarSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BarSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokes; ++i) {
        QColor color = Theme::muted();
        color.setAlphaF(float(0.25 + 0.75 * ((i - m_step + spokes) % spokes) / double(spokes - 1)));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace kavo
