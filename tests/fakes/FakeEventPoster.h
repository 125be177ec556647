#pragma once

#include "Kavo/platform/Clock.h"
#include "Kavo/platform/EventPoster.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace kavo::test {

// An event poster that records what it is asked to post, in order, and moves a pretend pointer.
// Characters outside `keymap` (when one is set) need a remapped key: prepareKey says so once
// per character until restoreKeyboard(). `onEvent` lets a test play the receiving application;
// with a clock set, every event notes when it came. Thread-safe.
class FakeEventPoster final : public EventPoster {
public:
    struct Event {
        enum class Kind { mouseMoved, leftDown, leftUp, wheel, warp, keyDown, keyUp, restore };
        Kind kind;
        QPointF at {};
        qint32 vertical = 0;
        qint32 horizontal = 0;
        EventKey key {};
        KeyModifiers modifiers {};
        KeyDestination destination {};
        std::chrono::nanoseconds when {};
    };

    std::optional<QPointF> pointerPosition() override;
    bool postMouse(MouseEvent event, QPointF at) override;
    bool postWheel(QPointF at, qint32 vertical, qint32 horizontal) override;
    bool warpPointer(QPointF to) override;
    bool prepareKey(const EventKey& key) override;
    bool postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination) override;
    void restoreKeyboard() override;

    void setPointer(std::optional<QPointF> at);
    // Characters that some key yields; empty (the default): every character.
    void setKeymap(std::set<char32_t> characters);
    void onEvent(std::function<void(const Event&)> effect);
    void setClock(const Clock* clock);

    QList<Event> events() const;
    QList<Event> events(Event::Kind kind) const;
    // The key-down events as text: characters as themselves, named keys in angle brackets
    // (<return>, <tab>, <home>...), modifiers as "ctrl+" and "shift+" before them.
    QString typed() const;
    // How many keys prepareKey remapped.
    int remaps() const;
    void clear();

private:
    void add(Event event);

    mutable std::recursive_mutex m_mutex;
    std::optional<QPointF> m_pointer = QPointF(5, 5);
    std::set<char32_t> m_keymap;
    std::set<char32_t> m_remapped;
    int m_remaps = 0;
    std::function<void(const Event&)> m_onEvent;
    const Clock* m_clock = nullptr;
    QList<Event> m_events;
};

} // namespace kavo::test
