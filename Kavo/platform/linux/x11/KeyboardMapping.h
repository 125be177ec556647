#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kavo {

// The core keyboard mapping as the server reports it (GetKeyboardMapping): for each keycode
// from the first on, the same number of keysyms, group 1's two levels first. Pure, so that
// the lookups are tested without a server.
class KeyboardMapping {
public:
    struct Position {
        std::uint8_t keycode = 0;
        int level = 0; // 0: the key alone; 1: with shift
        bool operator==(const Position&) const = default;
    };

    KeyboardMapping() = default;
    KeyboardMapping(std::uint8_t firstKeycode, int keysymsPerKeycode, std::vector<std::uint32_t> keysyms);

    std::uint8_t firstKeycode() const { return m_first; }
    int keysymsPerKeycode() const { return m_perKeycode; }
    int keycodes() const;

    // The key and level of group 1 that yield the keysym, the plainest first (level 0 before
    // level 1, the lower keycode first). A key listing only a letter yields both of its cases,
    // as the core protocol says.
    std::optional<Position> find(std::uint32_t keysym) const;
    // A keycode without any symbol, not among `taken`, the highest first (the least likely to
    // be a real key).
    std::optional<std::uint8_t> spare(const std::set<std::uint8_t>& taken = {}) const;

    std::vector<std::uint32_t> symbols(std::uint8_t keycode) const;
    void setSymbols(std::uint8_t keycode, const std::vector<std::uint32_t>& symbols);

private:
    std::uint32_t at(int index, int level) const;

    std::uint8_t m_first = 8;
    int m_perKeycode = 0;
    std::vector<std::uint32_t> m_keysyms;
};

} // namespace kavo
