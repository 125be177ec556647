#pragma once

#include <QPainter>
#include <QRectF>

namespace kavo {

// The look of the bar's chips: a half-white capsule with a white edge and a faint shadow.
// The label draws its own colours.
struct BarChipStyle {
    static constexpr int horizontalPadding = 10;
    static constexpr int minimumHeight = 30;

    // Of the whole chip, label included.
    static qreal opacity(bool enabled, bool pressed);
    // Sets the painter's opacity for the chip and draws its background; the label follows
    // under the same opacity.
    static void paint(QPainter& painter, const QRectF& bounds, bool hovering, bool enabled, bool pressed);
};

} // namespace kavo
