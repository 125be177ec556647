#pragma once

#include "Kavo/platform/EventPoster.h"

#include <cstdint>

namespace kavo {

// The X keysyms of the keys the input logic names. Pure: no server is asked.
class KeySymbols {
public:
    static constexpr std::uint32_t noSymbol = 0;
    static constexpr std::uint32_t shiftL = 0xffe1;
    static constexpr std::uint32_t controlL = 0xffe3;

    // The keysym of a named key, or of the key that types a character: Latin-1 characters are
    // their own keysym, every other code point 0x01000000 plus the code point. noSymbol for a
    // control character, a surrogate or a code point beyond Unicode.
    static std::uint32_t of(const EventKey& key);
    static std::uint32_t ofCharacter(char32_t character);

    // The core protocol's pairs of letter keysyms, for a key that lists only one of them.
    static std::uint32_t lowerCase(std::uint32_t keysym);
    static std::uint32_t upperCase(std::uint32_t keysym);
};

} // namespace kavo
