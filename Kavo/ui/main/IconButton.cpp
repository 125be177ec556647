#include "Kavo/ui/main/IconButton.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/ReturnKey.h"
#include "Kavo/ui/main/Symbol.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace kavo {

IconButton::IconButton(QString symbol, qreal symbolSize, QColor colour, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_size(symbolSize)
    , m_colour(colour)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

void IconButton::setSymbol(QString symbol)
{
    m_symbol = std::move(symbol);
    update();
}

void IconButton::setColor(QColor colour)
{
    m_colour = colour;
    update();
}

void IconButton::setPadding(int padding)
{
    m_padding = padding;
    updateGeometry();
}

QSize IconButton::sizeHint() const
{
    const int side = int(std::ceil(m_size)) + 2 * (m_padding + spill);
    return {side, side};
}

QSize IconButton::minimumSizeHint() const
{
    return sizeHint();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.6 : 1.0);
    const QRectF face = QRectF(rect()).adjusted(spill, spill, -spill, -spill);
    const QRectF glyph(face.center().x() - m_size / 2, face.center().y() - m_size / 2, m_size, m_size);
    Symbol::paint(painter, glyph, m_symbol, m_colour);
    FocusRing::paintIfShown(painter, *this, face, 5);
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::clicks(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace kavo
