#include "Kavo/ui/bar/GlassBackdrop.h"

#include "Kavo/ui/bar/BarSwitches.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kavo {

GlassBackdrop::GlassBackdrop(QString material, double glassAlpha, QWidget* parent)
    : QWidget(parent)
    , m_material(std::move(material))
    , m_glassAlpha(glassAlpha)
    , m_tint(BarSwitches::defaultTint)
    , m_blur(BarSwitches::defaultBlur)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor GlassBackdrop::materialColor(const QString& material)
{
    static const QHash<QString, QColor> fills{
        {QStringLiteral("hudWindow"), QColor(0xF2, 0xF5, 0xF7)},
        {QStringLiteral("fullScreenUI"), QColor(0xEC, 0xF0, 0xF3)},
        {QStringLiteral("popover"), QColor(0xF7, 0xF9, 0xFA)},
        {QStringLiteral("menu"), QColor(0xF1, 0xF3, 0xF5)},
        {QStringLiteral("sidebar"), QColor(0xE8, 0xED, 0xF0)},
        {QStringLiteral("underWindowBackground"), QColor(0xE3, 0xE8, 0xEB)},
        {QStringLiteral("titlebar"), QColor(0xED, 0xF0, 0xF2)},
        {QStringLiteral("headerView"), QColor(0xF0, 0xF3, 0xF5)},
        {QStringLiteral("sheet"), QColor(0xF8, 0xF9, 0xFA)},
        {QStringLiteral("windowBackground"), QColor(0xEB, 0xEE, 0xF0)},
        {QStringLiteral("toolTip"), QColor(0xFA, 0xFA, 0xF6)},
    };
    return fills.value(material, fills.value(BarSwitches::defaultMaterial));
}

QColor GlassBackdrop::opaqueGround()
{
    return QColor(0xE7, 0xEC, 0xEF);
}

void GlassBackdrop::setTint(float tint)
{
    m_tint = tint;
    update();
}

void GlassBackdrop::setBlur(double blur)
{
    m_blur = blur;
    update();
}

void GlassBackdrop::setOpaque(bool opaque)
{
    m_opaque = opaque;
    update();
}

void GlassBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    // Without a compositor the mask cuts the capsule; its edge must not be left half drawn.
    if (m_opaque) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillPath(capsule, opaqueGround());
    }
    painter.setOpacity(std::clamp(m_glassAlpha, 0.0, 1.0));
    painter.fillPath(capsule, materialColor(m_material));
    painter.setOpacity(std::clamp(double(m_tint), 0.0, 1.0));
    painter.fillPath(capsule, Qt::white);
}

} // namespace kavo
