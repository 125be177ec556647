#include "Kavo/ui/bar/BarChip.h"

#include "Kavo/ui/bar/BarChipStyle.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

#include <QPainter>

namespace kavo {

namespace {

constexpr int spacing = 7;
constexpr int dotSize = 7;
constexpr int symbolSize = 14;
constexpr int chevronSize = 8;

} // namespace

BarChip::BarChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(Theme::sans(12, Theme::Weight::medium));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void BarChip::setDot(std::optional<QColor> dot)
{
    m_dot = dot;
    updateGeometry();
    update();
}

void BarChip::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void BarChip::setMaximumTextWidth(std::optional<int> width)
{
    m_maximumTextWidth = width;
    updateGeometry();
    update();
}

QString BarChip::shownText() const
{
    if (!m_maximumTextWidth)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, *m_maximumTextWidth);
}

int BarChip::textWidth() const
{
    const int natural = fontMetrics().horizontalAdvance(text());
    return m_maximumTextWidth ? std::min(natural, *m_maximumTextWidth) : natural;
}

QSize BarChip::sizeHint() const
{
    int width = 2 * BarChipStyle::horizontalPadding;
    if (m_dot)
        width += dotSize + spacing;
    else if (!m_symbol.isEmpty())
        width += symbolSize + spacing;
    width += textWidth() + spacing + chevronSize;
    return {width, std::max(BarChipStyle::minimumHeight, fontMetrics().height())};
}

void BarChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BarChipStyle::paint(painter, QRectF(rect()), underMouse(), isEnabled(), isDown());
    const qreal middle = height() / 2.0;
    qreal x = BarChipStyle::horizontalPadding;
    painter.setPen(Qt::NoPen);
    if (m_dot) {
        painter.setBrush(*m_dot);
        painter.drawEllipse(QRectF(x, middle - dotSize / 2.0, dotSize, dotSize));
        x += dotSize + spacing;
    } else if (!m_symbol.isEmpty()) {
        Symbol::paint(painter, QRectF(x, middle - symbolSize / 2.0, symbolSize, symbolSize), m_symbol, Theme::muted());
        x += symbolSize + spacing;
    }
    painter.setPen(Theme::ink());
    painter.setFont(font());
    const int width = textWidth();
    painter.drawText(QRectF(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    x += width + spacing;
    Symbol::paint(painter, QRectF(x, middle - chevronSize / 2.0, chevronSize, chevronSize),
                  QStringLiteral("chevron.down"), Theme::muted());
}

} // namespace kavo
