#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace kavo {

// The look of the bar's round icon buttons: a 30-point half-white circle with a white edge.
struct BarIconStyle {
    static constexpr int size = 30;

    static qreal opacity(bool enabled, bool pressed);
    // The symbol's colour when the label sets none.
    static QColor foreground(bool hovering);
    // Sets the painter's opacity and draws the circle; the symbol follows.
    static void paint(QPainter& painter, const QRectF& bounds, bool hovering, bool enabled, bool pressed);
};

} // namespace kavo
