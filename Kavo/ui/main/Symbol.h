#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace kavo {

// The monochrome symbols of the views, by the names the views use ("arrow.clockwise",
// "gearshape", "display", "macwindow", "checkmark", "rectangle.dashed", "chevron.left",
// "chevron.right", "chevron.down", "film", "camera.aperture", "circle.grid.3x3.fill",
// "rectangle.stack", "xmark", "record.circle", "link"): SVGs in the resources, tinted at
// run time, rendered at the device pixel ratio and cached.
class Symbol {
public:
    Symbol() = delete;

    // The symbol's resource path; empty when no symbol has that name.
    static QString path(const QString& name);
    static bool exists(const QString& name);
    // The symbol fitted into a square of size device-independent pixels, in the colour, at the
    // ratio; a null pixmap for an unknown name.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio);
    // Paints the symbol centred in the rectangle (fitted to its smaller side) at the painter's
    // pixel ratio.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);
};

} // namespace kavo
