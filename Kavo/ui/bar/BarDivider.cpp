#include "Kavo/ui/bar/BarDivider.h"

#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

#include <QPainter>

namespace kavo {

BarDivider::BarDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(1, 22);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(0.7);
    painter.fillRect(rect(), Theme::line());
}

} // namespace kavo
