#include "Kavo/platform/linux/x11/WindowFacts.h"

#include "Kavo/platform/WindowLevel.h"

namespace kavo {

QRect WindowFacts::clientArea(const QRect& area, const std::optional<QMargins>& gtkFrameExtents)
{
    if (!gtkFrameExtents)
        return area;
    const QRect inner = area.marginsRemoved(*gtkFrameExtents);
    // Extents larger than the window itself are a toolkit's mistake; keep the window.
    return inner.isValid() ? inner : area;
}

int WindowFacts::layer() const
{
    if (overrideRedirect)
        return WindowLevel::popUpMenu;
    // The first type the window declares that we know decides, as a window manager reads it.
    for (WindowType type : types) {
        switch (type) {
        case WindowType::menu:
        case WindowType::dropdownMenu:
        case WindowType::popupMenu:
        case WindowType::tooltip:
        case WindowType::combo:
        case WindowType::notification:
        case WindowType::dnd:
            return WindowLevel::popUpMenu;
        case WindowType::dock:
            return WindowLevel::status;
        case WindowType::desktop:
            return WindowLevel::desktop;
        case WindowType::normal:
        case WindowType::dialog:
        case WindowType::utility:
        case WindowType::toolbar:
        case WindowType::splash:
            return WindowLevel::normal;
        }
    }
    return WindowLevel::normal;
}

double WindowFacts::alpha() const
{
    if (!opacity)
        return 1.0;
    return double(*opacity) / double(0xffffffffu);
}

QString WindowFacts::name() const
{
    return netWmName.isEmpty() ? wmName : netWmName;
}

WindowInfo WindowFacts::info() const
{
    WindowInfo info;
    info.number = window;
    info.ownerPID = pid;
    info.bounds = QRectF(bounds());
    info.layer = layer();
    info.alpha = alpha();
    info.name = name();
    info.onScreen = onScreen();
    return info;
}

} // namespace kavo
