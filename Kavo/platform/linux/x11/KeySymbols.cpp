#include "Kavo/platform/linux/x11/KeySymbols.h"

namespace kavo {

std::uint32_t KeySymbols::ofCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c < 0xe000) || c > 0x10ffff)
        return noSymbol;
    if (c <= 0xff)
        return std::uint32_t(c);
    return 0x01000000u + std::uint32_t(c);
}

std::uint32_t KeySymbols::of(const EventKey& key)
{
    using Name = EventKey::Name;
    switch (key.name) {
    case Name::character:
        return ofCharacter(key.character);
    case Name::returnKey:
        return 0xff0d;
    case Name::tab:
        return 0xff09;
    case Name::space:
        return 0x20;
    case Name::backspace:
        return 0xff08;
    case Name::forwardDelete:
        return 0xffff;
    case Name::escape:
        return 0xff1b;
    case Name::home:
        return 0xff50;
    case Name::end:
        return 0xff57;
    case Name::left:
        return 0xff51;
    case Name::up:
        return 0xff52;
    case Name::right:
        return 0xff53;
    case Name::down:
        return 0xff54;
    case Name::pageUp:
        return 0xff55;
    case Name::pageDown:
        return 0xff56;
    }
    return noSymbol;
}

// Latin-1 letters only: the keymaps' other scripts list both cases themselves.
std::uint32_t KeySymbols::lowerCase(std::uint32_t keysym)
{
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= 0xc0 && keysym <= 0xde && keysym != 0xd7))
        return keysym + 0x20;
    return keysym;
}

std::uint32_t KeySymbols::upperCase(std::uint32_t keysym)
{
    if ((keysym >= 'a' && keysym <= 'z') || (keysym >= 0xe0 && keysym <= 0xfe && keysym != 0xf7))
        return keysym - 0x20;
    return keysym;
}

} // namespace kavo
