#pragma once

class QAbstractButton;
class QKeyEvent;

namespace kavo {

// Return and Enter, with no modifier, click a focused Kavo button as Space does; a disabled
// button takes the key and does nothing, so it does not reach the window's default button.
class ReturnKey {
public:
    ReturnKey() = delete;

    // Whether the event was this key and the button took it; otherwise the button's own
    // handling goes on.
    static bool clicks(QAbstractButton& button, QKeyEvent& event);
};

} // namespace kavo
