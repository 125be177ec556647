// The keyboard half of InputDriver: key chords, typing, form fill and pop-up choice.
#include "Kavo/control/InputDriver.h"
#include "Kavo/control/OutlineText.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/InputError.h"
#include "Kavo/control/OutlineRules.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/task/Clock.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavo {

using namespace std::chrono_literals;

namespace {

using Name = EventKey::Name;


// Applications learn of a remapped key by an event of their own; the first key after it waits.
constexpr auto remapSettle = 100ms;
constexpr auto chordPause = 20ms;

// The keys a command chord may end in.
const QStringList& commandKeys()
{
    static const QStringList keys {QStringLiteral("A"),     QStringLiteral("Z"),  QStringLiteral("Y"),
                                   QStringLiteral("ENTER"), QStringLiteral("RETURN"), QStringLiteral("UP"),
                                   QStringLiteral("DOWN"),  QStringLiteral("ARROWUP"), QStringLiteral("ARROWDOWN")};
    return keys;
}

// Extended grapheme clusters, the characters a user sees.
QStringList characters(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

// The shortest decimal form with a fraction: 412.0, 300.5.
QString coordinate(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

QString boolWord(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Runs its function when the scope ends, also by an exception: a remapped key is never left
// behind.
template <typename Function>
struct AtExit {
    Function function;
    ~AtExit() { function(); }
};
template <typename Function>
AtExit(Function) -> AtExit<Function>;

} // namespace

// --- chords ------------------------------------------------------------------------------------

const QHash<QString, EventKey>& InputDriver::keyCodes()
{
    static const QHash<QString, EventKey> codes {
        {QStringLiteral("ENTER"), EventKey::named(Name::returnKey)},
        {QStringLiteral("RETURN"), EventKey::named(Name::returnKey)},
        {QStringLiteral("TAB"), EventKey::named(Name::tab)},
        {QStringLiteral("SPACE"), EventKey::named(Name::space)},
        {QStringLiteral("BACKSPACE"), EventKey::named(Name::backspace)},
        {QStringLiteral("DELETE"), EventKey::named(Name::forwardDelete)},
        {QStringLiteral("ESC"), EventKey::named(Name::escape)},
        {QStringLiteral("ESCAPE"), EventKey::named(Name::escape)},
        {QStringLiteral("HOME"), EventKey::named(Name::home)},
        {QStringLiteral("END"), EventKey::named(Name::end)},
        {QStringLiteral("LEFT"), EventKey::named(Name::left)},
        {QStringLiteral("ARROWLEFT"), EventKey::named(Name::left)},
        {QStringLiteral("RIGHT"), EventKey::named(Name::right)},
        {QStringLiteral("ARROWRIGHT"), EventKey::named(Name::right)},
        {QStringLiteral("DOWN"), EventKey::named(Name::down)},
        {QStringLiteral("ARROWDOWN"), EventKey::named(Name::down)},
        {QStringLiteral("UP"), EventKey::named(Name::up)},
        {QStringLiteral("ARROWUP"), EventKey::named(Name::up)},
        {QStringLiteral("PAGEUP"), EventKey::named(Name::pageUp)},
        {QStringLiteral("PAGEDOWN"), EventKey::named(Name::pageDown)},
    };
    return codes;
}

std::optional<EventKey> InputDriver::letterCode(const QString& name)
{
    if (name.size() != 1)
        return std::nullopt;
    const QChar c = name.front();
    if (c >= u'A' && c <= u'Z')
        return EventKey::of(char32_t(c.toLower().unicode()));
    if (c >= u'0' && c <= u'9')
        return EventKey::of(char32_t(c.unicode()));
    return std::nullopt;
}

InputDriver::Chord InputDriver::chord(const QString& text)
{
    const QStringList pieces = text.toUpper().split(u'+', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        throw InputError::refused(text);
    // Modifier words are checked before the key, so "alt+f4" is refused for its ALT.
    KeyModifiers modifiers;
    bool command = false;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& word = pieces[i];
        if (word == u"SHIFT")
            modifiers.shift = true;
        else if (word == u"CMD" || word == u"COMMAND" || word == u"META" || word == u"CTRL" || word == u"CONTROL")
            command = true;
        else
            throw InputError::refused(word);
    }
    const QString keyName = pieces.back();
    std::optional<EventKey> key;
    if (const auto named = keyCodes().constFind(keyName); named != keyCodes().cend())
        key = *named;
    else
        key = letterCode(keyName);
    if (!key)
        throw InputError::refused(text);
    Chord result {*key, modifiers, false};
    if (command) {
        if (!commandKeys().contains(keyName))
            throw InputError::refused(text);
        result.modifiers.control = true;
        // Command+up and down go to the start and end of the document: control+home and end here.
        if (result.key == EventKey::named(Name::up))
            result.key = EventKey::named(Name::home);
        else if (result.key == EventKey::named(Name::down))
            result.key = EventKey::named(Name::end);
    }
    result.typesCharacter = !command && (result.key.name == Name::character || result.key.name == Name::space);
    return result;
}

KeyDestination InputDriver::keyDestination()
{
    // Decided per event: the system's events go wherever the focus is when they arrive.
    if (frontmost())
        return KeyDestination::toSystem();
    return KeyDestination::toProcess(m_pid, m_reader.windowID().value_or(0));
}

void InputDriver::postKeyPair(const EventKey& key, KeyModifiers modifiers, std::chrono::nanoseconds pause)
{
    if (m_events.prepareKey(key)) {
        m_keyboardChanged = true;
        m_clock.sleepBlocking(remapSettle);
    }
    // The release goes the way the press went, whatever came in front meanwhile: a key pressed
    // on the system's keyboard and released elsewhere would stay down there.
    const KeyDestination destination = keyDestination();
    if (m_events.postKey(key, modifiers, true, destination) && pause > 0ns)
        m_clock.sleepBlocking(pause);
    if (m_events.postKey(key, modifiers, false, destination) && pause > 0ns)
        m_clock.sleepBlocking(pause);
}

void InputDriver::restoreKeyboard()
{
    if (!m_keyboardChanged)
        return;
    // The last remapped key must reach its application before its key goes away again.
    m_clock.sleepBlocking(remapSettle);
    m_events.restoreKeyboard();
    m_keyboardChanged = false;
}

bool InputDriver::isSecure(const AXElement& element)
{
    return m_reader.attribute(element, ax::attribute::subrole).string() == ax::subrole::secureTextField;
}

void InputDriver::refuseSecureFocus()
{
    const auto focused = m_reader.attribute(m_reader.app(), ax::attribute::focusedUIElement).element();
    // A focus that is no text control says only that none reports it (GTK 4, Qt behind another
    // window, a browser's document): the field the driver last focused stands in.
    QList<AXElement> candidates {focused.value_or(AXElement())};
    const QString focusedRole = candidates.front().isNull() ? QString() : role(candidates.front());
    if (focusedRole != ax::role::textField && focusedRole != ax::role::textArea) {
        candidates.append(m_focused);
        // A click on a label focuses its field elsewhere: a secure field that says it has the
        // focus counts too.
        bool secureFocused = false;
        visitWindow({ax::attribute::subrole, ax::attribute::focused}, [&](const AXElement&, const AXValues& values) {
            secureFocused = secureFocused
                || (values.value(ax::attribute::subrole).string() == ax::subrole::secureTextField
                    && values.value(ax::attribute::focused).boolean() == true);
        });
        if (secureFocused)
            throw InputError::secureField();
    }
    // A hit test may answer with the text inside a field (Chromium's password field): the
    // field around it counts.
    for (AXElement current : candidates)
        for (int i = 0; i < 3 && !current.isNull(); ++i) {
            if (isSecure(current))
                throw InputError::secureField();
            current = m_reader.attribute(current, ax::attribute::parent).element().value_or(AXElement());
        }
}

void InputDriver::refuseSecureAt(QPointF point)
{
    // By the frames of the window's fields rather than the hit test, which some toolkits answer
    // from wrong coordinates (GTK 4 on X11).
    bool secure = false;
    visitWindow({ax::attribute::subrole, ax::attribute::position, ax::attribute::size},
                [&](const AXElement&, const AXValues& values) {
                    const auto frame = OutlineRules::rect(values.value(ax::attribute::position),
                                                                  values.value(ax::attribute::size));
                    secure = secure
                        || (values.value(ax::attribute::subrole).string() == ax::subrole::secureTextField && frame
                            && frame->contains(point));
                });
    if (secure)
        throw InputError::secureField();
}

void InputDriver::press(const QString& keys)
{
    const AtExit restore {[this] { restoreKeyboard(); }};
    for (const QString& piece : keys.split(u' ', Qt::SkipEmptyParts)) {
        checkCancelled();
        const Chord parsed = chord(piece);
        // A letter or digit typed into a password field is typing, whatever way it comes.
        if (parsed.typesCharacter)
            refuseSecureFocus();
        postKeyPair(parsed.key, parsed.modifiers, chordPause);
    }
    record(QStringLiteral("key"), nullptr, QRectF(), {{QStringLiteral("element"), keys}});
}

// --- typing ------------------------------------------------------------------------------------

std::chrono::nanoseconds InputDriver::characterDelay()
{
    const double seconds = m_random(0.085, 0.155);
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

void InputDriver::typeCharacter(const QString& character)
{
    if (character == u"\n" || character == u"\r\n" || character == u"\r") {
        postKeyPair(EventKey::named(Name::returnKey), {}, 0ns);
        return;
    }
    if (character == u"\t") {
        postKeyPair(EventKey::named(Name::tab), {}, 0ns);
        return;
    }
    // One key per code point: a key yields one symbol, a cluster of several goes as several.
    for (const char32_t codePoint : character.toUcs4()) {
        if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0))
            continue; // other control characters have no key
        postKeyPair(EventKey::of(codePoint), {}, 0ns);
    }
}

void InputDriver::typeKeys(const QString& text)
{
    const AtExit restore {[this] { restoreKeyboard(); }};
    const bool wasFront = frontmost();
    for (const QString& character : characters(text)) {
        checkCancelled();
        if (wasFront && !frontmost()) {
            m_accessibility.setAttributeValue(m_reader.app(), ax::attribute::frontmost, true);
            bool front = false;
            for (int poll = 0; poll < 30; ++poll) {
                front = frontmost();
                if (front)
                    break;
                wait(50ms);
            }
            if (!front)
                throw InputError::refused(QStringLiteral("another app came in front while typing"));
            wait(150ms);
        }
        refuseSecureFocus();
        typeCharacter(character);
        markTyping();
        wait(characterDelay());
    }
}

void InputDriver::type(const QString& text, const AXElement& into)
{
    if (isSecure(into))
        throw InputError::secureField();
    if (isWebContent(into)) {
        // A page learns of text only from key events: Chromium has no text writes, and
        // Firefox's insert changes the field without an input event the page would see. Behind
        // another window the keys go to the browser's window.
        const auto frame = m_reader.frame(into);
        if (!frontmost() || (frame && ownsPoint(frame->center()))) {
            typeKeys(text);
            return;
        }
    }
    // What a splice needs, read before anything is written.
    const auto before = m_reader.attribute(into, ax::attribute::value).string();
    const auto selection = m_reader.attribute(into, ax::attribute::selectedTextRange).range();
    const QStringList pieces = characters(text);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        checkCancelled();
        const AXError written = m_accessibility.setAttributeValue(into, ax::attribute::selectedText, pieces[i]);
        if (i == 0 && written != AXError::success) {
            // Writing the whole value would lose what the field holds: splice the text in at the
            // selection or caret instead; without either, type it.
            const bool spliceable = before && selection && selection->location >= 0 && selection->length >= 0
                && selection->location + selection->length <= before->size();
            if (spliceable) {
                const QString spliced =
                    before->left(selection->location) + text + before->mid(selection->location + selection->length);
                if (m_accessibility.setAttributeValue(into, ax::attribute::value, spliced) == AXError::success) {
                    m_accessibility.setAttributeValue(into, ax::attribute::selectedTextRange,
                                                      AXRange {selection->location + text.size(), 0});
                    return;
                }
            }
            typeKeys(text);
            return;
        }
        markTyping();
        wait(characterDelay());
    }
}

// --- form fill ---------------------------------------------------------------------------------

QString InputDriver::settledValue(const AXElement& element, const std::function<bool(const QString&)>& done)
{
    // Keys posted to an application arrive when it reads them: give it a moment before the
    // value counts as final.
    QString value = m_reader.attribute(element, ax::attribute::value).string().value_or(QString());
    for (int poll = 0; poll < 10 && !done(value); ++poll) {
        wait(100ms);
        value = m_reader.attribute(element, ax::attribute::value).string().value_or(QString());
    }
    return value;
}

void InputDriver::keyboardFill(const OutlineTarget& target, const QString& text, bool append)
{
    focusByClicking(target);
    if (append) {
        press(QStringLiteral("CMD+DOWN"));
        wait(150ms);
    } else {
        press(QStringLiteral("CMD+A"));
    }
    typeKeys(text);
}

void InputDriver::fill(const OutlineTarget& target, const QString& text, const QRectF& window)
{
    if (target.secure)
        throw InputError::secureField();
    if (target.role == u"combobox" && role(target.element) == ax::role::popUpButton) {
        choose(target, text, window);
        return;
    }
    const QPointF centre = target.frame.center();
    glide(centre, window, QStringLiteral("click"));
    const bool direct = frontmost() && isWebContent(target.element) && ownsPoint(centre);
    markPress();

    if (target.visual || direct) {
        if (!ownsPoint(centre))
            throw InputError::refused(QStringLiteral("the window is not on screen"));
        if (target.visual) {
            // The recognised text may be a password field's: it is typed into all the same.
            refuseSecureAt(centre);
            clickAt(centre);
            wait(150ms);
            press(QStringLiteral("CMD+A"));
            typeKeys(text);
        } else {
            keyboardFill(target, text, role(target.element) == ax::role::textArea);
        }
        record(QStringLiteral("type"), &target, window);
        return;
    }

    m_accessibility.setAttributeValue(target.element, ax::attribute::focused, true);
    m_focused = target.element;
    const QString before = m_reader.attribute(target.element, ax::attribute::value).string().value_or(QString());
    const qint64 count =
        m_reader.attribute(target.element, ax::attribute::numberOfCharacters).integer().value_or(before.size());
    const bool append = role(target.element) == ax::role::textArea && !before.trimmed().isEmpty();
    const AXRange range = append ? AXRange {count, 0} : AXRange {0, count};
    const QString prefix = append && !before.endsWith(u'\n') ? QStringLiteral("\n") : QString();
    m_accessibility.setAttributeValue(target.element, ax::attribute::selectedTextRange, range);
    if (text.isEmpty() && !append) {
        // Nothing to type would leave the old content: empty the field instead.
        if (m_accessibility.setAttributeValue(target.element, ax::attribute::selectedText, QString()) != AXError::success)
            m_accessibility.setAttributeValue(target.element, ax::attribute::value, QString());
    } else {
        type(prefix + text, target.element);
    }

    // The field must hold what the fill means it to: the text that an unchanged field already
    // contains ("a" in "banana") is no proof.
    const QString expected = append ? before + prefix + text : text;
    const QLocale locale = QLocale::system();
    const auto took = [&](const QString& value) {
        return locale.toLower(value) == locale.toLower(expected)
            || (value != before && locale.toLower(value).contains(locale.toLower(text)));
    };
    // A field that shows no text at all (GTK 4.8's) cannot tell: the writes' success stands.
    const bool readable = m_reader.attribute(target.element, ax::attribute::value).string().has_value();
    const QString after = readable ? settledValue(target.element, took) : text;
    if (qEnvironmentVariableIsSet("KAVO_CONTROL_LOG")) {
        // The field's content is the user's data: the line says how long it is, never what it holds.
        const QString line = QStringLiteral("kavo fill landed=\"chars=%1\" front=%2 owns=%3 at=(%4, %5)\n")
                                 .arg(QString::number(OutlineText::length(after)), boolWord(frontmost()),
                                      boolWord(ownsPoint(centre)),
                                      coordinate(centre.x()), coordinate(centre.y()));
        std::fputs(line.toLocal8Bit().constData(), stderr);
    }
    if (!took(after)) {
        if (!(frontmost() && ownsPoint(centre)))
            throw InputError::unsupported(QStringLiteral("the field did not take the text"));
        keyboardFill(target, text, false);
        const auto retyped = [&](const QString& value) { return locale.toLower(value).contains(locale.toLower(text)); };
        if (!retyped(settledValue(target.element, retyped)))
            throw InputError::unsupported(QStringLiteral("the field did not take the text"));
        record(QStringLiteral("type"), &target, window);
        return;
    }
    m_accessibility.setAttributeValue(target.element, ax::attribute::selectedTextRange,
                                      AXRange {range.location + prefix.size(), text.size()});
    record(QStringLiteral("type"), &target, window);
}

// --- pop-up choice -----------------------------------------------------------------------------

QList<AXElement> InputDriver::popUpItems(const AXElement& popUp)
{
    const auto children = m_reader.attribute(popUp, ax::attribute::children).elements();
    if (!children)
        return {};
    for (const AXElement& child : *children) {
        const auto childRole = m_reader.attribute(child, ax::attribute::role).string();
        if (childRole == ax::role::menu)
            return m_reader.attribute(child, ax::attribute::children).elements().value_or(QList<AXElement>());
    }
    return {};
}

void InputDriver::choose(const OutlineTarget& target, const QString& option, const QRectF& window)
{
    glide(target.frame.center(), window, QStringLiteral("click"));
    // Blanks, not line breaks.
    QString want = option;
    while (!want.isEmpty() && want.front().isSpace() && want.front() != u'\n' && want.front() != u'\r')
        want.remove(0, 1);
    while (!want.isEmpty() && want.back().isSpace() && want.back() != u'\n' && want.back() != u'\r')
        want.chop(1);
    want = want.toLower();

    // The item and its place among the pop-up's items.
    const auto match = [&]() -> std::optional<std::pair<AXElement, qsizetype>> {
        const QList<AXElement> items = popUpItems(target.element);
        QList<QString> titles;
        for (const AXElement& item : items)
            titles.append(m_reader.attribute(item, ax::attribute::title).string().value_or(QString()).toLower());
        for (qsizetype i = 0; i < items.size(); ++i)
            if (titles[i] == want)
                return std::pair {items[i], i};
        for (qsizetype i = 0; i < items.size(); ++i)
            if (titles[i].startsWith(want))
                return std::pair {items[i], i};
        return std::nullopt;
    };

    auto item = match();
    if (!item) {
        check(m_accessibility.performAction(target.element, ax::action::press), QStringLiteral("open popup"));
        for (int poll = 0; poll < 10 && !item; ++poll) {
            wait(100ms);
            item = match();
        }
    }
    if (!item) {
        try {
            press(QStringLiteral("ESC"));
        } catch (const InputError&) {
        }
        throw InputError::notFound(QStringLiteral("option ") + option);
    }
    markPress();
    const QString title = m_reader.attribute(item->first, ax::attribute::title).string().value_or(QString());
    check(m_accessibility.performAction(item->first, ax::action::press), QStringLiteral("choose"));
    if (!chosen(target.element, title)) {
        // Qt's pop-up options accept the action and choose nothing: the open pop-up's list is
        // moved to the option by keys instead, which it takes in the background too.
        chooseByKeys(target.element, item->second);
        if (!chosen(target.element, title))
            throw InputError::unsupported(QStringLiteral("choose (the option was not taken)"));
    }
    record(QStringLiteral("click"), &target, window);
}

bool InputDriver::chosen(const AXElement& popUp, const QString& title)
{
    // A pop-up that shows no value cannot tell: the action's success is all there is.
    if (!m_reader.attribute(popUp, ax::attribute::value).string())
        return true;
    const auto shows = [&](const QString& value) { return value.compare(title, Qt::CaseInsensitive) == 0; };
    return shows(settledValue(popUp, shows));
}

void InputDriver::chooseByKeys(const AXElement& popUp, qsizetype index)
{
    const auto expanded = [&] { return m_reader.attribute(popUp, ax::attribute::expanded).boolean() == true; };
    if (!expanded()) {
        m_accessibility.performAction(popUp, ax::action::press);
        for (int poll = 0; poll < 10 && !expanded(); ++poll)
            wait(100ms);
    }
    checkCancelled();
    postKeyPair(EventKey::named(Name::home), {}, chordPause);
    for (qsizetype i = 0; i < index; ++i) {
        checkCancelled();
        postKeyPair(EventKey::named(Name::down), {}, chordPause);
    }
    postKeyPair(EventKey::named(Name::returnKey), {}, chordPause);
}

} // namespace kavo
