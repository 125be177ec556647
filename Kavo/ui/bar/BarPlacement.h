#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kavo {

// Where the bar goes on screen, in logical pixels. X11 keeps no restored frame on screen for
// us, so a saved position is brought back onto a screen here.
class BarPlacement {
public:
    // The distance from the top of the available area on the first show.
    static constexpr int topInset = 14;

    // Centred across the available area (below panels and the tray), topInset below its top.
    static QPoint firstOrigin(const QRect& available, const QSize& size);
    // The frame moved wholly into the available area of the screen it mostly lies on, or of
    // the primary screen when it meets none. A frame larger than the area keeps its top-left
    // corner in it.
    static QPoint keptOnScreen(const QRect& frame, const QList<QRect>& availableAreas, const QRect& primary);
};

} // namespace kavo
