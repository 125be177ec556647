// The keysym table and the keyboard-mapping lookups of the X11 event poster, without a server.
#include "Kavo/platform/linux/x11/KeySymbols.h"
#include "Kavo/platform/linux/x11/KeyboardMapping.h"

#include <gtest/gtest.h>

namespace kavo {
namespace {

using Name = EventKey::Name;

TEST(KeySymbols, KeysAndCharacters)
{
    struct Case {
        const char* what;
        EventKey key;
        std::uint32_t keysym;
    };
    const Case cases[] = {
        {"return", EventKey::named(Name::returnKey), 0xff0d},
        {"tab", EventKey::named(Name::tab), 0xff09},
        {"space", EventKey::named(Name::space), 0x20},
        {"backspace", EventKey::named(Name::backspace), 0xff08},
        {"forward delete", EventKey::named(Name::forwardDelete), 0xffff},
        {"escape", EventKey::named(Name::escape), 0xff1b},
        {"home and end", EventKey::named(Name::end), 0xff57},
        {"arrows", EventKey::named(Name::down), 0xff54},
        {"page up", EventKey::named(Name::pageUp), 0xff55},
        {"an ASCII letter is its own keysym", EventKey::of(U'a'), 0x61},
        {"a Latin-1 letter too", EventKey::of(U'é'), 0xe9},
        {"no-break space", EventKey::of(U'\u00a0'), 0xa0},
        {"beyond Latin-1: the Unicode keysym", EventKey::of(U'€'), 0x010020ac},
        {"outside the basic plane", EventKey::of(U'😀'), 0x0101f600},
        {"a control character has none", EventKey::of(U'\u0007'), 0},
        {"nor a C1 control", EventKey::of(U'\u0085'), 0},
        {"nor a lone surrogate", EventKey::of(char32_t(0xd83d)), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeySymbols::of(c.key), c.keysym) << c.what;
}

// A small US-like map from keycode 8, two keysyms a key: an empty key, "a A", "1 !", a key
// listing only "B" (both cases by the core rule), Shift_L, Control_L, Return, then empty keys.
KeyboardMapping smallMap()
{
    return KeyboardMapping(8, 2,
                           {0, 0, 'a', 'A', '1', '!', 'B', 0, KeySymbols::shiftL, 0, KeySymbols::controlL, 0, 0xff0d, 0,
                            0, 0, 0, 0});
}

TEST(KeyboardMapping, FindsTheKeyAndLevel)
{
    const KeyboardMapping map = smallMap();
    struct Case {
        std::uint32_t keysym;
        std::optional<KeyboardMapping::Position> position;
    };
    const Case cases[] = {
        {'a', KeyboardMapping::Position {9, 0}},
        {'A', KeyboardMapping::Position {9, 1}},
        {'!', KeyboardMapping::Position {10, 1}},
        {'b', KeyboardMapping::Position {11, 0}},
        {'B', KeyboardMapping::Position {11, 1}},
        {0xff0d, KeyboardMapping::Position {14, 0}},
        {KeySymbols::controlL, KeyboardMapping::Position {13, 0}},
        {0xe9, std::nullopt},
        {0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.find(c.keysym), c.position) << std::hex << c.keysym;
}

TEST(KeyboardMapping, SpareKeysAreRemappedAndRestored)
{
    KeyboardMapping map = smallMap();
    EXPECT_EQ(map.keycodes(), 9);
    EXPECT_EQ(map.spare(), 16) << "the highest empty key";
    EXPECT_EQ(map.spare({16}), 15);
    EXPECT_EQ(map.spare({16, 15}), 8);
    EXPECT_EQ(map.spare({16, 15, 8}), std::nullopt);

    const auto original = map.symbols(16);
    map.setSymbols(16, {0x0101f600, 0x0101f600});
    EXPECT_EQ(map.find(0x0101f600), (KeyboardMapping::Position {16, 0}));
    EXPECT_EQ(map.spare(), 15) << "a remapped key is no longer spare";
    map.setSymbols(16, original);
    EXPECT_EQ(map.find(0x0101f600), std::nullopt);
    EXPECT_EQ(map.symbols(200), std::vector<std::uint32_t> {}) << "beyond the map";

    const KeyboardMapping ragged(8, 3, {1, 2, 3, 4});
    EXPECT_EQ(ragged.keycodes(), 1) << "a partial last key is dropped";
}

} // namespace
} // namespace kavo
