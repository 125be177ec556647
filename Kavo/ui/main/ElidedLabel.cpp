#include "Kavo/ui/main/ElidedLabel.h"

#include "Kavo/ui/main/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kavo {

ElidedLabel::ElidedLabel(QString text, QWidget* parent)
    : QWidget(parent)
    , m_colour(Theme::ink())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(std::move(text));
}

void ElidedLabel::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(QColor colour)
{
    m_colour = colour;
    update();
}

void ElidedLabel::setTracking(qreal tracking)
{
    m_tracking = tracking;
    updateGeometry();
    update();
}

QFont ElidedLabel::drawnFont() const
{
    QFont drawn = font();
    if (m_tracking != 0)
        drawn.setLetterSpacing(QFont::AbsoluteSpacing, m_tracking);
    return drawn;
}

QString ElidedLabel::shownText() const
{
    return QFontMetricsF(drawnFont()).elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(drawnFont());
    return {int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(drawnFont());
    painter.setPen(isEnabled() ? m_colour : Theme::faint());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace kavo
