#include "Kavo/ui/main/PillLook.h"

namespace kavo {

PillLook PillLook::of(PillKind kind, bool hovered, bool pressed, bool enabled, QColor quietColor)
{
    PillLook look;
    switch (kind) {
    case PillKind::ink:
        look.fontSize = 13;
        look.weight = Theme::Weight::medium;
        look.label = Theme::ink();
        look.horizontalPadding = 18;
        look.minimumHeight = 38;
        look.radius = capsule;
        look.fill = Qt::transparent;
        look.stroke = Qt::white;
        look.topStopOpacity = hovered ? 1.0 : 0.93;
        look.shadow = pressed ? Shadow{0.04, 2, 1} : Shadow{0.08, 4, 4};
        look.scale = pressed ? 0.985 : 1.0;
        look.opacity = enabled ? 1.0 : 0.45;
        look.pressAnimationMs = 120;
        break;
    case PillKind::glass:
        look.fontSize = 12.5;
        look.label = Theme::ink();
        look.horizontalPadding = 14;
        look.minimumHeight = 32;
        look.radius = 8;
        look.fill = hovered ? Theme::selected() : Theme::window();
        look.stroke = Theme::line();
        look.opacity = !enabled ? 0.5 : pressed ? 0.7 : 1.0;
        break;
    case PillKind::quiet:
        look.fontSize = 12.5;
        look.label = hovered ? Theme::ink() : quietColor;
        look.horizontalPadding = 8;
        look.verticalPadding = 5;
        look.radius = 7;
        look.fill = hovered ? Theme::window() : QColor(Qt::transparent);
        look.stroke = Qt::transparent;
        look.opacity = !enabled ? 0.4 : pressed ? 0.6 : 1.0;
        break;
    }
    return look;
}

QMargins PillLook::spill(PillKind kind)
{
    // The focus ring reaches 3 px past the face; the ink pill's resting shadow (blur 4,
    // 4 down) reaches further below.
    return kind == PillKind::ink ? QMargins(4, 3, 4, 9) : QMargins(3, 3, 3, 3);
}

} // namespace kavo
