#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace kavo {

// Soft drop shadows from blurred pixmaps, made once per shape, blur, colour and pixel ratio
// and cached: no graphics effect re-renders the widget on every paint. Only the corners are
// blurred; a long shape's straight edges are one column (row) of the blur, stretched.
class Shadow {
public:
    Shadow() = delete;

    // The blurred shape (radius < 0: a capsule) with blur spread on every side, at the ratio;
    // past its corners each straight edge is one device pixel long, as paint() stretches it.
    static QPixmap pixmap(QSizeF shape, qreal radius, qreal blur, const QColor& colour, qreal devicePixelRatio);
    // Paints the shadow of a shape at the offset, at the painter's pixel ratio.
    static void paint(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset,
                      const QColor& colour);
    // How far a blur reaches past the shape.
    static qreal spread(qreal blur);
};

} // namespace kavo
