#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace kavo {

// The keyboard-focus ring every focusable Kavo control draws: a ring in accent just outside
// the control's shape. As on the other desktop the look comes from, a control clicked into
// focus shows no ring; one reached by the keyboard does, and a text field always does.
class FocusRing {
public:
    FocusRing() = delete;

    // How far the ring reaches past the shape, in device-independent pixels.
    static constexpr int reach = 3;

    // Starts following how focus moves; Theme::apply calls it.
    static void watchFocus();
    // Whether the widget draws its ring now.
    static bool shows(const QWidget& widget);

    // Draws the ring around a rounded shape (radius < 0: a capsule).
    static void paint(QPainter& painter, const QRectF& shape, qreal radius);
    // Draws the widget's ring, at full opacity whatever the painter's, when it shows now.
    static void paintIfShown(QPainter& painter, const QWidget& widget, const QRectF& shape, qreal radius);
};

} // namespace kavo
