#include "Kavo/ui/main/SettingsLink.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/ReturnKey.h"
#include "Kavo/ui/main/Symbol.h"
#include "Kavo/ui/main/Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace kavo {

namespace {

const QString word = QStringLiteral("Settings");
constexpr qreal symbolSize = 12;
constexpr qreal gap = 6;

} // namespace

SettingsLink::SettingsLink(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(word);
}

QSize SettingsLink::sizeHint() const
{
    const QFontMetricsF metrics(Theme::sans(12, Theme::Weight::medium));
    return {int(std::ceil(symbolSize + gap + metrics.horizontalAdvance(word))) + 2 * spill,
            int(std::ceil(std::max(symbolSize, metrics.height()))) + 2 * spill};
}

QSize SettingsLink::minimumSizeHint() const
{
    return sizeHint();
}

void SettingsLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.6 : 1.0);
    const QRectF face = QRectF(rect()).adjusted(spill, spill, -spill, -spill);
    Symbol::paint(painter, QRectF(face.left(), face.center().y() - symbolSize / 2, symbolSize, symbolSize),
                  QStringLiteral("gearshape"), Theme::muted());
    painter.setFont(Theme::sans(12, Theme::Weight::medium));
    painter.setPen(Theme::muted());
    painter.drawText(face.adjusted(symbolSize + gap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, word);
    FocusRing::paintIfShown(painter, *this, face, 4);
}

void SettingsLink::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::clicks(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace kavo
