#include "Kavo/ui/main/DigitCellLabel.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavo {

DigitCellLabel::DigitCellLabel(QWidget* parent)
    : QWidget(parent)
    , m_colour(palette().color(QPalette::WindowText))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DigitCellLabel::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void DigitCellLabel::setColor(QColor colour)
{
    m_colour = colour;
    update();
}

qreal DigitCellLabel::digitCell() const
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

qreal DigitCellLabel::textWidth() const
{
    const QFontMetricsF metrics(font());
    const qreal cell = digitCell();
    qreal width = 0;
    for (const QChar character : m_text)
        width += character.isDigit() ? cell : metrics.horizontalAdvance(character);
    return width;
}

QSize DigitCellLabel::sizeHint() const
{
    return QSize(int(std::ceil(textWidth())), int(std::ceil(QFontMetricsF(font()).height())));
}

void DigitCellLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_colour);
    const QFontMetricsF metrics(font());
    const qreal cell = digitCell();
    qreal x = (width() - textWidth()) / 2;
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    for (const QChar character : m_text) {
        const qreal advance = metrics.horizontalAdvance(character);
        if (character.isDigit()) {
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(character));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(character));
            x += advance;
        }
    }
}

void DigitCellLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace kavo
