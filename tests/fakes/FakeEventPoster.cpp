#include "FakeEventPoster.h"

namespace kavo::test {

namespace {

QString keyName(const EventKey& key)
{
    using Name = EventKey::Name;
    switch (key.name) {
    case Name::character: {
        const char32_t c = key.character;
        return QString::fromUcs4(&c, 1);
    }
    case Name::returnKey: return QStringLiteral("<return>");
    case Name::tab: return QStringLiteral("<tab>");
    case Name::space: return QStringLiteral("<space>");
    case Name::backspace: return QStringLiteral("<backspace>");
    case Name::forwardDelete: return QStringLiteral("<delete>");
    case Name::escape: return QStringLiteral("<escape>");
    case Name::home: return QStringLiteral("<home>");
    case Name::end: return QStringLiteral("<end>");
    case Name::left: return QStringLiteral("<left>");
    case Name::right: return QStringLiteral("<right>");
    case Name::up: return QStringLiteral("<up>");
    case Name::down: return QStringLiteral("<down>");
    case Name::pageUp: return QStringLiteral("<pageup>");
    case Name::pageDown: return QStringLiteral("<pagedown>");
    }
    return QString();
}

} // namespace

void FakeEventPoster::add(Event event)
{
    std::function<void(const Event&)> effect;
    {
        std::lock_guard lock(m_mutex);
        if (m_clock)
            event.when = m_clock->monotonic();
        m_events.append(event);
        effect = m_onEvent;
    }
    if (effect)
        effect(event);
}

std::optional<QPointF> FakeEventPoster::pointerPosition()
{
    std::lock_guard lock(m_mutex);
    return m_pointer;
}

bool FakeEventPoster::postMouse(MouseEvent event, QPointF at)
{
    {
        std::lock_guard lock(m_mutex);
        m_pointer = at;
    }
    const Event::Kind kind = event == MouseEvent::moved  ? Event::Kind::mouseMoved
                           : event == MouseEvent::leftDown ? Event::Kind::leftDown
                                                          : Event::Kind::leftUp;
    add({.kind = kind, .at = at});
    return true;
}

bool FakeEventPoster::postWheel(QPointF at, qint32 vertical, qint32 horizontal)
{
    add({.kind = Event::Kind::wheel, .at = at, .vertical = vertical, .horizontal = horizontal});
    return true;
}

bool FakeEventPoster::warpPointer(QPointF to)
{
    {
        std::lock_guard lock(m_mutex);
        m_pointer = to;
    }
    add({.kind = Event::Kind::warp, .at = to});
    return true;
}

bool FakeEventPoster::prepareKey(const EventKey& key)
{
    std::lock_guard lock(m_mutex);
    if (key.name != EventKey::Name::character || m_keymap.empty() || m_keymap.contains(key.character)
        || m_remapped.contains(key.character))
        return false;
    m_remapped.insert(key.character);
    ++m_remaps;
    return true;
}

bool FakeEventPoster::postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination)
{
    add({.kind = down ? Event::Kind::keyDown : Event::Kind::keyUp, .key = key, .modifiers = modifiers,
         .destination = destination});
    return true;
}

void FakeEventPoster::restoreKeyboard()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_remapped.empty())
            return;
        m_remapped.clear();
    }
    add({.kind = Event::Kind::restore});
}

void FakeEventPoster::setPointer(std::optional<QPointF> at)
{
    std::lock_guard lock(m_mutex);
    m_pointer = at;
}

void FakeEventPoster::setKeymap(std::set<char32_t> characters)
{
    std::lock_guard lock(m_mutex);
    m_keymap = std::move(characters);
}

void FakeEventPoster::onEvent(std::function<void(const Event&)> effect)
{
    std::lock_guard lock(m_mutex);
    m_onEvent = std::move(effect);
}

void FakeEventPoster::setClock(const Clock* clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = clock;
}

QList<FakeEventPoster::Event> FakeEventPoster::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<FakeEventPoster::Event> FakeEventPoster::events(Event::Kind kind) const
{
    QList<Event> result;
    for (const Event& event : events())
        if (event.kind == kind)
            result.append(event);
    return result;
}

QString FakeEventPoster::typed() const
{
    QString text;
    for (const Event& event : events(Event::Kind::keyDown)) {
        if (event.modifiers.control)
            text += QStringLiteral("ctrl+");
        if (event.modifiers.shift)
            text += QStringLiteral("shift+");
        text += keyName(event.key);
    }
    return text;
}

int FakeEventPoster::remaps() const
{
    std::lock_guard lock(m_mutex);
    return m_remaps;
}

void FakeEventPoster::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

} // namespace kavo::test
