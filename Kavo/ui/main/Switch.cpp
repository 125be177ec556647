#include "Kavo/ui/main/Switch.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/ReturnKey.h"
#include "Kavo/ui/main/Shadow.h"
#include "Kavo/ui/main/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace kavo {

Switch::Switch(QString accessibleTitle, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleTitle);
}

QSize Switch::sizeHint() const
{
    return trackSize + QSize(2 * spill, 2 * spill);
}

QSize Switch::minimumSizeHint() const
{
    return sizeHint();
}

void Switch::checkStateSet()
{
    // Set from outside (a model change): no animation.
    m_position = isChecked() ? 1 : 0;
    update();
}

void Switch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    slide();
}

void Switch::slide()
{
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(120);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_position = value.toReal();
            update();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(isChecked() ? 1.0 : 0.0);
    m_animation->start();
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track(spill, (height() - trackSize.height()) / 2.0, trackSize.width(), trackSize.height());
    const qreal radius = track.height() / 2;
    QColor off = Theme::line();
    off = off.darker(108);
    const QColor on = Theme::accent();
    const QColor fill = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * m_position,
                                         off.greenF() + (on.greenF() - off.greenF()) * m_position,
                                         off.blueF() + (on.blueF() - off.blueF()) * m_position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    const QRectF knobRect(track.left() + 2 + (track.width() - knob - 4) * m_position, track.top() + 2, knob, knob);
    QColor shade = Theme::shadow();
    shade.setAlphaF(0.25);
    Shadow::paint(painter, knobRect, -1, 1, {0, 0.5}, shade);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);

    FocusRing::paintIfShown(painter, *this, track, -1);
}

void Switch::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::clicks(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace kavo
