#pragma once

#include "Kavo/platform/EventPoster.h"
#include "Kavo/platform/linux/x11/KeyboardMapping.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavo {

class X11Connection;

// Event posting on X11. The system's input stream is XTest: the events are the server's own,
// delivered to the window under the pointer or with the keyboard focus, exactly as the user's.
// Events to one process go with XSendEvent to its window: they carry the send_event flag,
// which some programs refuse (xterm by default), and nothing confirms their delivery.
//
// A wheel is notches (buttons 4 to 7), about 50 pixels each, and a wheel event goes where the
// pointer is: the pointer moves to the point for the notches and back. The server's modifier
// state is global, so a key to the system releases the modifier keys the user holds and
// presses them again after. A character the keymap lacks gets a spare keycode of its own until
// restoreKeyboard(). A connection of its own, opened on first use; thread-safe.
class X11EventPoster final : public EventPoster {
public:
    explicit X11EventPoster(QByteArray displayName = {});
    ~X11EventPoster() override;

    std::optional<QPointF> pointerPosition() override;
    bool postMouse(MouseEvent event, QPointF at) override;
    bool postWheel(QPointF at, qint32 vertical, qint32 horizontal) override;
    bool warpPointer(QPointF to) override;
    bool prepareKey(const EventKey& key) override;
    bool postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination) override;
    void restoreKeyboard() override;

    static constexpr int pixelsPerNotch = 50;

private:
    X11Connection* connection();
    bool hasTest();
    std::optional<QPointF> queryPointer();
    bool fake(std::uint8_t type, std::uint8_t detail, QPointF at = {});
    bool sync();
    void loadKeyboard();
    std::vector<std::uint8_t> heldModifiers();
    bool sendKey(std::uint8_t keycode, std::uint16_t state, bool down, std::uint32_t window);

    std::mutex m_mutex;
    QByteArray m_displayName;
    std::unique_ptr<X11Connection> m_connection;
    bool m_opened = false;
    bool m_test = false;
    KeyboardMapping m_keyboard;
    std::vector<std::uint8_t> m_modifierKeys; // every keycode of the modifier map
    bool m_keyboardLoaded = false;
    // Remapped keycodes and what they held before, by the keysym they type now.
    std::map<std::uint32_t, std::uint8_t> m_remapped;
    std::map<std::uint8_t, std::vector<std::uint32_t>> m_original;
    // Between a system key's press and release: the keys pressed around it and the user's.
    std::vector<std::uint8_t> m_pressedModifiers;
    std::vector<std::uint8_t> m_releasedModifiers;
    double m_wheelRemainder[2] = {0, 0};
};

} // namespace kavo
