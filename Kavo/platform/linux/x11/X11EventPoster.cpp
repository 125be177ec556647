#include "Kavo/platform/linux/x11/X11EventPoster.h"

#include "Kavo/platform/linux/x11/KeySymbols.h"
#include "Kavo/platform/linux/x11/X11Connection.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavo {

namespace {

constexpr std::uint16_t shiftMask = 1;
constexpr std::uint16_t controlMask = 4;
// Rows of the modifier map whose keys are held rather than toggled: Shift, Control, Mod1
// (Alt), Mod3, Mod4 (Super) and Mod5 (AltGr). Lock and Mod2 (Num Lock) toggle: releasing and
// pressing them again would change their state.
constexpr bool heldRow[8] = {true, false, true, true, false, true, true, true};

std::int16_t coordinate(double value) { return std::int16_t(std::clamp(std::lround(value), -32768L, 32767L)); }

} // namespace

X11EventPoster::X11EventPoster(QByteArray displayName) : m_displayName(std::move(displayName)) {}

X11EventPoster::~X11EventPoster()
{
    restoreKeyboard();
}

X11Connection* X11EventPoster::connection()
{
    if (!m_opened) {
        m_opened = true;
        try {
            m_connection = std::make_unique<X11Connection>(m_displayName);
            const auto* data = xcb_get_extension_data(m_connection->get(), &xcb_test_id);
            m_test = data && data->present;
        } catch (const std::exception&) {
            m_connection.reset();
        }
    }
    if (m_connection && m_connection->hasError())
        return nullptr;
    return m_connection.get();
}

bool X11EventPoster::hasTest() { return connection() && m_test; }

bool X11EventPoster::sync()
{
    X11Connection* c = connection();
    if (!c)
        return false;
    auto reply = adoptReply(xcb_get_input_focus_reply(c->get(), xcb_get_input_focus(c->get()), nullptr));
    return reply && !c->hasError();
}

std::optional<QPointF> X11EventPoster::queryPointer()
{
    X11Connection* c = connection();
    if (!c)
        return std::nullopt;
    auto reply = adoptReply(xcb_query_pointer_reply(c->get(), xcb_query_pointer(c->get(), c->root()), nullptr));
    if (!reply)
        return std::nullopt;
    return QPointF(reply->root_x, reply->root_y);
}

bool X11EventPoster::fake(std::uint8_t type, std::uint8_t detail, QPointF at)
{
    X11Connection* c = connection();
    if (!c || !m_test)
        return false;
    const bool motion = type == XCB_MOTION_NOTIFY;
    xcb_test_fake_input(c->get(), type, detail, XCB_CURRENT_TIME, motion ? c->root() : XCB_NONE,
                        motion ? coordinate(at.x()) : 0, motion ? coordinate(at.y()) : 0, XCB_NONE);
    return true;
}

std::optional<QPointF> X11EventPoster::pointerPosition()
{
    std::lock_guard lock(m_mutex);
    return queryPointer();
}

bool X11EventPoster::postMouse(MouseEvent event, QPointF at)
{
    std::lock_guard lock(m_mutex);
    if (!hasTest())
        return false;
    // A press or release goes where the pointer is: it is put at the point first.
    fake(XCB_MOTION_NOTIFY, 0, at);
    if (event == MouseEvent::leftDown)
        fake(XCB_BUTTON_PRESS, 1);
    else if (event == MouseEvent::leftUp)
        fake(XCB_BUTTON_RELEASE, 1);
    return sync();
}

bool X11EventPoster::postWheel(QPointF at, qint32 vertical, qint32 horizontal)
{
    std::lock_guard lock(m_mutex);
    if (!hasTest())
        return false;
    // Positive: up and left (buttons 4 and 6); negative: down and right (5 and 7).
    m_wheelRemainder[0] += vertical;
    m_wheelRemainder[1] += horizontal;
    const long notches[2] = {std::lround(m_wheelRemainder[0] / pixelsPerNotch),
                             std::lround(m_wheelRemainder[1] / pixelsPerNotch)};
    m_wheelRemainder[0] -= double(notches[0]) * pixelsPerNotch;
    m_wheelRemainder[1] -= double(notches[1]) * pixelsPerNotch;
    if (notches[0] == 0 && notches[1] == 0)
        return true;
    const auto before = queryPointer();
    fake(XCB_MOTION_NOTIFY, 0, at);
    for (int axis = 0; axis < 2; ++axis) {
        const std::uint8_t button = axis == 0 ? (notches[0] > 0 ? 4 : 5) : (notches[1] > 0 ? 6 : 7);
        for (long i = 0; i < std::abs(notches[axis]); ++i) {
            fake(XCB_BUTTON_PRESS, button);
            fake(XCB_BUTTON_RELEASE, button);
        }
    }
    if (before)
        fake(XCB_MOTION_NOTIFY, 0, *before);
    return sync();
}

bool X11EventPoster::warpPointer(QPointF to)
{
    std::lock_guard lock(m_mutex);
    X11Connection* c = connection();
    if (!c)
        return false;
    xcb_warp_pointer(c->get(), XCB_NONE, c->root(), 0, 0, 0, 0, coordinate(to.x()), coordinate(to.y()));
    return sync();
}

void X11EventPoster::loadKeyboard()
{
    X11Connection* c = connection();
    if (!c)
        return;
    const xcb_setup_t* setup = xcb_get_setup(c->get());
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = std::uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto mapping = adoptReply(
        xcb_get_keyboard_mapping_reply(c->get(), xcb_get_keyboard_mapping(c->get(), first, count), nullptr));
    auto modifiers =
        adoptReply(xcb_get_modifier_mapping_reply(c->get(), xcb_get_modifier_mapping(c->get()), nullptr));
    if (!mapping || !modifiers)
        return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    m_keyboard = KeyboardMapping(first, mapping->keysyms_per_keycode, std::vector<std::uint32_t>(keysyms, keysyms + length));
    m_modifierKeys.clear();
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int row = 0; row < 8; ++row)
        for (int i = 0; i < perModifier; ++i)
            if (heldRow[row] && keycodes[row * perModifier + i] != 0)
                m_modifierKeys.push_back(keycodes[row * perModifier + i]);
    m_keyboardLoaded = true;
}

std::vector<std::uint8_t> X11EventPoster::heldModifiers()
{
    std::vector<std::uint8_t> held;
    X11Connection* c = connection();
    if (!c)
        return held;
    auto keymap = adoptReply(xcb_query_keymap_reply(c->get(), xcb_query_keymap(c->get()), nullptr));
    if (!keymap)
        return held;
    for (const std::uint8_t keycode : m_modifierKeys)
        if ((keymap->keys[keycode / 8] >> (keycode % 8)) & 1)
            if (std::find(held.begin(), held.end(), keycode) == held.end())
                held.push_back(keycode);
    return held;
}

bool X11EventPoster::prepareKey(const EventKey& key)
{
    std::lock_guard lock(m_mutex);
    // The user may change the layout between two uses; while keys are remapped the copy is ours.
    if (!m_keyboardLoaded || m_remapped.empty())
        loadKeyboard();
    X11Connection* c = connection();
    const std::uint32_t keysym = KeySymbols::of(key);
    if (!c || !m_keyboardLoaded || keysym == KeySymbols::noSymbol || m_keyboard.find(keysym))
        return false;
    std::set<std::uint8_t> taken;
    for (const auto& [symbol, keycode] : m_remapped)
        taken.insert(keycode);
    std::optional<std::uint8_t> keycode = m_keyboard.spare(taken);
    if (!keycode) {
        if (m_remapped.empty())
            return false;
        // Every spare key holds a character of this text already: the first one serves again.
        keycode = m_remapped.begin()->second;
        m_remapped.erase(m_remapped.begin());
    }
    if (!m_original.contains(*keycode))
        m_original[*keycode] = m_keyboard.symbols(*keycode);
    const std::vector<std::uint32_t> symbols(std::size_t(m_keyboard.keysymsPerKeycode()), keysym);
    xcb_change_keyboard_mapping(c->get(), 1, *keycode, std::uint8_t(symbols.size()), symbols.data());
    m_keyboard.setSymbols(*keycode, symbols);
    m_remapped[keysym] = *keycode;
    sync();
    return true;
}

void X11EventPoster::restoreKeyboard()
{
    std::lock_guard lock(m_mutex);
    if (m_original.empty())
        return;
    if (X11Connection* c = connection()) {
        for (const auto& [keycode, symbols] : m_original)
            if (!symbols.empty())
                xcb_change_keyboard_mapping(c->get(), 1, keycode, std::uint8_t(symbols.size()), symbols.data());
        sync();
    }
    m_original.clear();
    m_remapped.clear();
    m_keyboardLoaded = false;
}

bool X11EventPoster::sendKey(std::uint8_t keycode, std::uint16_t state, bool down, std::uint32_t window)
{
    X11Connection* c = connection();
    if (!c || window == 0)
        return false;
    xcb_key_press_event_t event {};
    event.response_type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = c->root();
    event.event = window;
    event.child = XCB_NONE;
    event.state = state;
    event.same_screen = 1;
    // No event mask: the event goes to the client that made the window, the application itself.
    const auto cookie = xcb_send_event_checked(c->get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c->get(), cookie), &std::free);
    return !error;
}

bool X11EventPoster::postKey(const EventKey& key, KeyModifiers modifiers, bool down, const KeyDestination& destination)
{
    std::lock_guard lock(m_mutex);
    if (!m_keyboardLoaded)
        loadKeyboard();
    const auto position = m_keyboard.find(KeySymbols::of(key));
    if (!position)
        return false;
    const bool shift = modifiers.shift || position->level == 1;
    if (!destination.system) {
        const std::uint16_t state = (shift ? shiftMask : 0) | (modifiers.control ? controlMask : 0);
        return sendKey(position->keycode, state, down, destination.window);
    }
    if (!hasTest())
        return false;
    if (down) {
        // A press whose release never came leaves nothing held.
        for (auto it = m_pressedModifiers.rbegin(); it != m_pressedModifiers.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
        m_releasedModifiers = heldModifiers();
        for (const std::uint8_t held : m_releasedModifiers)
            fake(XCB_KEY_RELEASE, held);
        m_pressedModifiers.clear();
        for (const auto& [wanted, keysym] : {std::pair {shift, KeySymbols::shiftL}, {modifiers.control, KeySymbols::controlL}})
            if (wanted)
                if (const auto modifier = m_keyboard.find(keysym))
                    m_pressedModifiers.push_back(modifier->keycode);
        for (const std::uint8_t modifier : m_pressedModifiers)
            fake(XCB_KEY_PRESS, modifier);
        fake(XCB_KEY_PRESS, position->keycode);
    } else {
        fake(XCB_KEY_RELEASE, position->keycode);
        for (auto it = m_pressedModifiers.rbegin(); it != m_pressedModifiers.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
        for (const std::uint8_t held : m_releasedModifiers)
            fake(XCB_KEY_PRESS, held);
        m_pressedModifiers.clear();
        m_releasedModifiers.clear();
    }
    return sync();
}

} // namespace kavo
