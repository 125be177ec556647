#pragma once

#include <functional>

class QWindow;

namespace kavo {

// When the application comes to the front: one of the windows that count takes the focus
// while none of them had it. Which windows count is the application's to say (the default: any
// ordinary window or dialog that takes the focus). Pop-ups, menus, tool windows and the like
// never count, and they never end a counted window's turn either: a menu opened from a window
// holds the focus only until the window has it back, and a tray menu opening a window must
// still bring the application to the front. Only the focus leaving the application does.
class FrontWindowRule {
public:
    using Counts = std::function<bool(const QWindow&)>;

    explicit FrontWindowRule(Counts counts = {});

    // The focus moved to window, null when it left the application. True when this move
    // brought the application to the front.
    bool focusMoved(const QWindow* window);

    // An ordinary top-level window or dialog that can take the focus.
    static bool ordinaryWindow(const QWindow& window);

private:
    Counts m_counts;
    bool m_inFront = false;
};

} // namespace kavo
