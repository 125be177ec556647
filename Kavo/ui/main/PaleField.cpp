#include "Kavo/ui/main/PaleField.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/Theme.h"

#include <QPainter>

namespace kavo {

PaleField::PaleField(QString placeholder, QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(Theme::sans(13));
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setContentsMargins(spill, spill, spill, spill);
    setTextMargins(10, 0, 10, 0);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    // No disabled look of its own: a disabled field only greys its text, as any field does.
    colours.setColor(QPalette::Active, QPalette::Text, Theme::ink());
    colours.setColor(QPalette::Inactive, QPalette::Text, Theme::ink());
    colours.setColor(QPalette::Disabled, QPalette::Text, Theme::faint());
    colours.setColor(QPalette::PlaceholderText, Theme::faint());
    setPalette(colours);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

QSize PaleField::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    hint.setHeight(std::max(hint.height(), 32 + 2 * spill));
    return hint;
}

QSize PaleField::minimumSizeHint() const
{
    QSize hint = QLineEdit::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), 32 + 2 * spill));
    return hint;
}

void PaleField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(rect()).adjusted(spill, spill, -spill, -spill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(face, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::line(), 1));
        painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        FocusRing::paintIfShown(painter, *this, face, radius);
    }
    QLineEdit::paintEvent(event);
}

} // namespace kavo
