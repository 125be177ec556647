#pragma once

#include "Kavo/ui/main/Theme.h"

#include <QColor>
#include <QMargins>

namespace kavo {

// The three button looks: ink (the primary pill), glass (secondary), quiet (text only).
enum class PillKind { ink, glass, quiet };

// What a pill or quiet button draws in one state: a pure function of (kind, hovered, pressed,
// enabled), so the looks are checked without pixels.
struct PillLook {
    struct Shadow {
        qreal opacity = 0;
        qreal blur = 0;
        qreal offsetY = 0;
        bool operator==(const Shadow&) const = default;
    };

    // The face's corner radius; capsule means half the height.
    static constexpr qreal capsule = -1;

    qreal fontSize = 13;
    Theme::Weight weight = Theme::Weight::regular;
    QColor label;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal minimumHeight = 0;
    qreal radius = 0;
    // Glass and quiet: the face's fill (transparent for none). Ink: a gradient, see inkStops.
    QColor fill;
    // Stroke on the face's edge (transparent for none).
    QColor stroke;
    // Ink: the opacity of the gradient's top stop.
    qreal topStopOpacity = 0;
    Shadow shadow;
    qreal scale = 1;
    qreal opacity = 1;
    // Ink: the pressed change eases out over this many milliseconds; others change at once.
    int pressAnimationMs = 0;

    static PillLook of(PillKind kind, bool hovered, bool pressed, bool enabled, QColor quietColor = Theme::body());

    // Room a button of this kind keeps around its visible face for its shadow, outer hairline
    // and focus ring, which would otherwise be clipped at the widget's edge.
    static QMargins spill(PillKind kind);
};

} // namespace kavo
