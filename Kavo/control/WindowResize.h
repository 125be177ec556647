#pragma once

#include "Kavo/control/WindowSizing.h"
#include "Kavo/platform/AXElement.h"

#include <QList>
#include <QRectF>

#include <cstdint>
#include <optional>

namespace kavo {

class Accessibility;
class Clock;
class WindowControl;
class WindowServer;

// The undo record of one resize of the shared window to a preset, and the resize itself:
// through the window manager, the window list polled until the window has taken its frame.
// Rectangles are client areas in global points, top-left origin; the manager's decorations
// around them are counted when the window is fitted to a display.
//
// apply() and restore() block their thread (polls of 50 ms, pauses of 250 ms, about 8.5 s
// at worst); the desktop control runs them on its worker.
struct WindowResize {
    struct ScreenFrame {
        QRectF frame;   // the whole display
        QRectF visible; // without panels and docks

        bool operator==(const ScreenFrame&) const = default;
    };

    struct Services {
        Accessibility& accessibility;
        WindowServer& windows;
        WindowControl& control;
        Clock& clock;
    };

    struct Outcome;

    AXElement element;
    std::uint32_t windowID = 0;
    QRectF original;

    // The displays, the primary first.
    static QList<ScreenFrame> screenFrames(WindowControl& control);

    // Resizes the window to the preset (an unknown name: the default preset) fitted to the
    // visible area of the display it lies on most. Never throws.
    static Outcome apply(const QString& preset, std::uint32_t windowID, qint32 pid, const QList<ScreenFrame>& screens,
                         Services services);

    // Puts the window back at `original`: true when it is back within the tolerance, or when
    // the window list no longer has the window.
    bool restore(Services services) const;

    bool operator==(const WindowResize&) const = default;
};

struct WindowResize::Outcome {
    WindowSizing::Report report;
    std::optional<WindowResize> undo; // only when the window's size changed
};

} // namespace kavo
