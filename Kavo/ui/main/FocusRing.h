#pragma once

#include <QRectF>

class QPainter;

namespace kavo {

// The keyboard-focus ring every focusable Kavo control draws: a ring in accent just outside
// the control's shape.
class FocusRing {
public:
    FocusRing() = delete;

    // How far the ring reaches past the shape, in device-independent pixels.
    static constexpr int reach = 3;

    // Draws the ring around a rounded shape (radius < 0: a capsule).
    static void paint(QPainter& painter, const QRectF& shape, qreal radius);
};

} // namespace kavo
