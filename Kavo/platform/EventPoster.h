#pragma once

#include <QPointF>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace kavo {

// A key as the input logic names it: one of the named keys, or the key that types one
// character (a Unicode code point). The backend finds the key that yields it; a character no
// key yields is typed through a key remapped for it (see EventPoster::prepareKey).
struct EventKey {
    enum class Name {
        character,
        returnKey,
        tab,
        space,
        backspace,
        forwardDelete,
        escape,
        home,
        end,
        left,
        right,
        up,
        down,
        pageUp,
        pageDown,
    };
    Name name = Name::character;
    char32_t character = 0; // for Name::character

    static EventKey named(Name name) { return {name, 0}; }
    static EventKey of(char32_t character) { return {Name::character, character}; }
    bool operator==(const EventKey&) const = default;
};

// Modifier keys held for a key event. "command" chords of the agent become control ones.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool operator==(const KeyModifiers&) const = default;
};

// Where a key event goes: the system's input stream (it reaches whichever window has the
// keyboard focus when it is delivered), or one window of one process directly, without
// changing the focus (the application may be in the background).
struct KeyDestination {
    bool system = true;
    qint32 pid = 0;
    std::uint32_t window = 0; // the process's window that receives it; 0: any of its windows

    static KeyDestination toSystem() { return {}; }
    static KeyDestination toProcess(qint32 pid, std::uint32_t window) { return {false, pid, window}; }
    bool operator==(const KeyDestination&) const = default;
};

// Posts synthetic pointer, wheel and keyboard events as if the user made them, and moves the
// real pointer. Points are global screen points. Every call is a short blocking request that a
// worker thread makes; a call that cannot be carried out gives false and posts nothing, and
// nothing tells whether the receiving application acted on an event.
class EventPoster {
public:
    enum class MouseEvent { moved, leftDown, leftUp };

    virtual ~EventPoster() = default;

    // Where the real pointer is; absent when it cannot be read.
    virtual std::optional<QPointF> pointerPosition() = 0;

    // A left-button or motion event at the point, to the system: the real pointer moves there.
    virtual bool postMouse(MouseEvent event, QPointF at) = 0;

    // A wheel movement in pixels at the point, to the system. Negative values scroll down
    // (vertical) and right (horizontal), as a wheel turned towards the user does. A backend
    // whose wheel moves in notches sends whole notches and keeps the remainder for the next
    // call; one that cannot send a wheel event without the pointer over the point moves the
    // pointer there and back.
    virtual bool postWheel(QPointF at, qint32 vertical, qint32 horizontal) = 0;

    // Moves the real pointer without a button event.
    virtual bool warpPointer(QPointF to) = 0;

    // Makes sure some key yields this one, remapping a spare key when the keyboard has none.
    // Gives true when the keyboard's map changed: applications learn of it by an event of
    // their own, so the caller lets it settle before the first key event. restoreKeyboard()
    // undoes every remapping.
    virtual bool prepareKey(const EventKey& key) = 0;

    // A key press (down) or release with the modifiers held. To the system, modifier keys go
    // as key events of their own around the key, and the modifiers the user holds are
    // released before and pressed again after; to one process, they are the event's state.
    virtual bool postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination) = 0;

    // Restores the keyboard map that prepareKey changed; nothing when it changed nothing.
    virtual void restoreKeyboard() = 0;
};

} // namespace kavo
