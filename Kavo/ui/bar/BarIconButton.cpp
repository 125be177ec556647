#include "Kavo/ui/bar/BarIconButton.h"

#include "Kavo/ui/bar/BarIconStyle.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

namespace kavo {

BarIconButton::BarIconButton(QString symbol, int symbolSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_symbolSize(symbolSize)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void BarIconButton::setSymbolColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

QSize BarIconButton::sizeHint() const
{
    return {BarIconStyle::size, BarIconStyle::size};
}

void BarIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovering = underMouse();
    BarIconStyle::paint(painter, QRectF(rect()), hovering, isEnabled(), isDown());
    const QPointF centre = QRectF(rect()).center();
    const QRectF box(centre.x() - m_symbolSize / 2.0, centre.y() - m_symbolSize / 2.0, m_symbolSize, m_symbolSize);
    Symbol::paint(painter, box, m_symbol, m_color.value_or(BarIconStyle::foreground(hovering)));
}

} // namespace kavo
