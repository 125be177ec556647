#include "Kavo/ui/main/PillButton.h"

#include "Kavo/ui/main/FocusRing.h"
#include "Kavo/ui/main/ReturnKey.h"
#include "Kavo/ui/main/Shadow.h"
#include "Kavo/ui/main/Symbol.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace kavo {

namespace {

qreal mix(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

} // namespace

PillButton::PillButton(PillKind kind, QString title, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_quietColor(Theme::body())
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(std::move(title));
    connect(this, &QAbstractButton::pressed, this, [this] { pressChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressChanged(false); });
}

void PillButton::setTitle(QString title)
{
    if (title == m_title && !title.isEmpty())
        return;
    m_title = std::move(title);
    if (!m_labelled)
        setAccessibleName(m_title);
    updateGeometry();
    update();
}

void PillButton::setAccessibilityLabel(QString label)
{
    m_labelled = true;
    setAccessibleName(std::move(label));
}

void PillButton::setQuietColor(QColor colour)
{
    m_quietColor = colour;
    update();
}

void PillButton::setSymbol(QString name)
{
    m_symbol = std::move(name);
    updateGeometry();
    update();
}

PillLook PillButton::look() const
{
    return PillLook::of(m_kind, m_hovered && isEnabled(), isDown(), isEnabled(), m_quietColor);
}

QSize PillButton::sizeHint() const
{
    const PillLook rest = PillLook::of(m_kind, false, false, true, m_quietColor);
    const QFontMetricsF metrics(Theme::sans(rest.fontSize, rest.weight));
    qreal width = metrics.horizontalAdvance(m_title) + 2 * rest.horizontalPadding;
    if (!m_symbol.isEmpty())
        width += rest.fontSize + (m_title.isEmpty() ? 0 : 6);
    const qreal height = std::max(rest.minimumHeight, metrics.height() + 2 * rest.verticalPadding);
    const QMargins room = spill();
    return {int(std::ceil(width)) + room.left() + room.right(), int(std::ceil(height)) + room.top() + room.bottom()};
}

QSize PillButton::minimumSizeHint() const
{
    return sizeHint();
}

void PillButton::pressChanged(bool pressed)
{
    if (m_kind != PillKind::ink) {
        update();
        return;
    }
    if (!m_pressAnimation) {
        m_pressAnimation = new QVariantAnimation(this);
        m_pressAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_press = value.toReal();
            update();
        });
    }
    m_pressAnimation->stop();
    m_pressAnimation->setDuration(PillLook::of(m_kind, false, pressed, true).pressAnimationMs);
    m_pressAnimation->setStartValue(m_press);
    m_pressAnimation->setEndValue(pressed ? 1.0 : 0.0);
    m_pressAnimation->start();
}

void PillButton::paintEvent(QPaintEvent*)
{
    const PillLook now = look();
    const QRectF face = QRectF(rect()).marginsRemoved(QMarginsF(spill()));
    const qreal radius = now.radius == PillLook::capsule ? face.height() / 2 : now.radius;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(now.opacity);

    if (m_kind == PillKind::ink) {
        // The press eases between the resting and the pressed look.
        const PillLook rest = PillLook::of(m_kind, false, false, true);
        const PillLook down = PillLook::of(m_kind, false, true, true);
        const qreal scale = mix(rest.scale, down.scale, m_press);
        painter.translate(face.center());
        painter.scale(scale, scale);
        painter.translate(-face.center());
        QColor shadow(53, 79, 100);
        shadow.setAlphaF(mix(rest.shadow.opacity, down.shadow.opacity, m_press));
        const qreal blur = std::round(mix(rest.shadow.blur, down.shadow.blur, m_press));
        Shadow::paint(painter, face, radius, blur, {0, mix(rest.shadow.offsetY, down.shadow.offsetY, m_press)}, shadow);

        QLinearGradient gradient(face.topLeft(), face.bottomRight());
        QColor top = Qt::white;
        top.setAlphaF(now.topStopOpacity);
        gradient.setColorAt(0.0, top);
        gradient.setColorAt(0.05, top);
        gradient.setColorAt(0.4, QColor(241, 247, 249, int(0.85 * 255)));
        gradient.setColorAt(1.0, QColor(199, 217, 227, int(0.9 * 255)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(face, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.setPen(QPen(QColor(167, 189, 198, int(0.34 * 255)), 1));
        const QRectF outer = face.adjusted(-0.5, -0.5, 0.5, 0.5);
        painter.drawRoundedRect(outer, radius + 0.5, radius + 0.5);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(now.fill);
        painter.drawRoundedRect(face, radius, radius);
        if (now.stroke.alpha() > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(now.stroke, 1));
            painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
    }

    const QFont font = Theme::sans(now.fontSize, now.weight);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal symbolSize = m_symbol.isEmpty() ? 0 : now.fontSize;
    const qreal gap = m_symbol.isEmpty() || m_title.isEmpty() ? 0 : 6;
    const qreal textWidth = std::min(metrics.horizontalAdvance(m_title),
                                     face.width() - 2 * now.horizontalPadding - symbolSize - gap);
    const qreal contentWidth = symbolSize + gap + textWidth;
    qreal x = face.center().x() - contentWidth / 2;
    if (!m_symbol.isEmpty()) {
        Symbol::paint(painter, QRectF(x, face.center().y() - symbolSize / 2, symbolSize, symbolSize), m_symbol, now.label);
        x += symbolSize + gap;
    }
    painter.setPen(now.label);
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, textWidth + 0.5);
    painter.drawText(QRectF(x, face.top(), textWidth + 1, face.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     shown);

    painter.resetTransform();
    FocusRing::paintIfShown(painter, *this, face, now.radius == PillLook::capsule ? -1 : now.radius);
}

void PillButton::keyPressEvent(QKeyEvent* event)
{
    if (!ReturnKey::clicks(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

void PillButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PillButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace kavo
