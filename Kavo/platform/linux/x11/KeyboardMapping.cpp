#include "Kavo/platform/linux/x11/KeyboardMapping.h"

#include "Kavo/platform/linux/x11/KeySymbols.h"

#include <algorithm>

namespace kavo {

KeyboardMapping::KeyboardMapping(std::uint8_t firstKeycode, int keysymsPerKeycode, std::vector<std::uint32_t> keysyms)
    : m_first(firstKeycode), m_perKeycode(std::max(keysymsPerKeycode, 0)), m_keysyms(std::move(keysyms))
{
    if (m_perKeycode > 0)
        m_keysyms.resize(m_keysyms.size() / std::size_t(m_perKeycode) * std::size_t(m_perKeycode));
    else
        m_keysyms.clear();
}

int KeyboardMapping::keycodes() const { return m_perKeycode ? int(m_keysyms.size()) / m_perKeycode : 0; }

std::uint32_t KeyboardMapping::at(int index, int level) const
{
    if (level >= m_perKeycode)
        return KeySymbols::noSymbol;
    return m_keysyms[std::size_t(index * m_perKeycode + level)];
}

std::optional<KeyboardMapping::Position> KeyboardMapping::find(std::uint32_t keysym) const
{
    if (keysym == KeySymbols::noSymbol)
        return std::nullopt;
    for (int level = 0; level < 2; ++level) {
        for (int index = 0; index < keycodes(); ++index) {
            std::uint32_t symbol = at(index, level);
            // (K, NoSymbol) with a letter K stands for (lower K, upper K).
            if (at(index, 1) == KeySymbols::noSymbol) {
                const std::uint32_t only = at(index, 0);
                const bool letter = KeySymbols::lowerCase(only) != KeySymbols::upperCase(only);
                symbol = level == 0 ? KeySymbols::lowerCase(only)
                                    : (letter ? KeySymbols::upperCase(only) : KeySymbols::noSymbol);
            }
            if (symbol == keysym)
                return Position {std::uint8_t(m_first + index), level};
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> KeyboardMapping::spare(const std::set<std::uint8_t>& taken) const
{
    for (int index = keycodes() - 1; index >= 0; --index) {
        const auto keycode = std::uint8_t(m_first + index);
        if (taken.contains(keycode))
            continue;
        bool empty = true;
        for (int level = 0; level < m_perKeycode && empty; ++level)
            empty = at(index, level) == KeySymbols::noSymbol;
        if (empty)
            return keycode;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> KeyboardMapping::symbols(std::uint8_t keycode) const
{
    const int index = int(keycode) - int(m_first);
    if (index < 0 || index >= keycodes())
        return {};
    const auto begin = m_keysyms.begin() + index * m_perKeycode;
    return {begin, begin + m_perKeycode};
}

void KeyboardMapping::setSymbols(std::uint8_t keycode, const std::vector<std::uint32_t>& symbols)
{
    const int index = int(keycode) - int(m_first);
    if (index < 0 || index >= keycodes())
        return;
    for (int level = 0; level < m_perKeycode; ++level)
        m_keysyms[std::size_t(index * m_perKeycode + level)] =
            std::size_t(level) < symbols.size() ? symbols[std::size_t(level)] : KeySymbols::noSymbol;
}

} // namespace kavo
