#include "platform/key_map.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"

namespace {

// The terminal library's key codes, part of its binary interface (written out here so the test
// stays free of the library's headers).
namespace curses {
constexpr int DOWN = 0402, UP = 0403, LEFT = 0404, RIGHT = 0405, HOME = 0406, BACKSPACE = 0407;
constexpr int F0 = 0410, DC = 0512, IC = 0513, NPAGE = 0522, PPAGE = 0523, ENTER = 0527;
constexpr int BTAB = 0541, END = 0550, MOUSE = 0631, RESIZE = 0632, MAX = 0777;
constexpr int F(int n) {
    return F0 + n;
}
}  // namespace curses

KeyInput fkey(int code) {
    return {KeyInput::Kind::FUNCTION_KEY, code};
}
KeyInput chr(int code) {
    return {KeyInput::Kind::CHARACTER, code};
}

// Codes as the terminal database hands them out for kNXT5/kPRV5 and bound sequences.
const ExtendedKeys RUNTIME{curses::MAX + 3, curses::MAX + 4, curses::F(53), curses::F(54)};

struct Case {
    const char* name;
    KeyInput input;
    std::optional<KeyCode> expected;
};

TEST(KeyMap, MapsEachInputAsThePcKeyboardWould) {
    const Case cases[] = {
        {"F1", fkey(curses::F(1)), 571},
        {"F5", fkey(curses::F(5)), 575},
        {"F8", fkey(curses::F(8)), 578},
        {"F10", fkey(curses::F(10)), 580},
        {"Alt-F5", fkey(curses::F(53)), 512 + 108},
        {"Alt-F6", fkey(curses::F(54)), 512 + 109},
        {"Shift-Tab", fkey(curses::BTAB), 527},
        {"Home", fkey(curses::HOME), 583},
        {"Up", fkey(curses::UP), 584},
        {"PgUp", fkey(curses::PPAGE), 585},
        {"Left", fkey(curses::LEFT), 587},
        {"Right", fkey(curses::RIGHT), 589},
        {"End", fkey(curses::END), 591},
        {"Down", fkey(curses::DOWN), 592},
        {"PgDn", fkey(curses::NPAGE), 593},
        {"Del", fkey(curses::DC), 512 + 83},
        {"Ins", fkey(curses::IC), 512 + 82},
        {"Ctrl-PgDn", fkey(RUNTIME.ctrl_pgdn), 630},
        {"Ctrl-PgUp", fkey(RUNTIME.ctrl_pgup), 644},
        {"keypad Enter", fkey(curses::ENTER), 13},
        {"Backspace key", fkey(curses::BACKSPACE), 8},
        {"resize is no key", fkey(curses::RESIZE), std::nullopt},
        {"mouse is no key", fkey(curses::MOUSE), std::nullopt},
        {"unbound extended code", fkey(curses::MAX + 9), std::nullopt},
        {"F11 has no use", fkey(curses::F(11)), std::nullopt},
        {"Enter (CR)", chr('\r'), 13},
        {"Enter (LF)", chr('\n'), 13},
        {"Tab", chr('\t'), 9},
        {"Esc", chr(27), 27},
        {"DEL byte is Backspace", chr(0x7F), 8},
        {"Ctrl-H", chr(8), 8},
        {"lower-case ASCII stays", chr('q'), 'q'},
        {"upper-case ASCII", chr('Y'), 89},
        {"Cyrillic small de", chr(0x0434), 164},
        {"Cyrillic capital De", chr(0x0414), 132},
        {"box drawing", chr(0x2500), 0xC4},
        {"no CP866 form", chr(0x20AC), std::nullopt},
        {"NUL", chr(0), std::nullopt},
        // The same number means a character or a key depending on the kind of the read.
        {"U+0102 is not Down", chr(curses::DOWN), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(map_key(c.input, RUNTIME), c.expected) << c.name;
}

TEST(KeyMap, RuntimeCodesAreOnlyThoseTheTerminalBound) {
    // A terminal that bound Alt-F5/F6 elsewhere, and has no Ctrl-PgDn/PgUp at all.
    const ExtendedKeys other{-1, -1, curses::MAX + 1, curses::MAX + 2};
    EXPECT_EQ(map_key(fkey(curses::MAX + 1), other), 512 + 108);
    EXPECT_EQ(map_key(fkey(curses::MAX + 2), other), 512 + 109);
    EXPECT_EQ(map_key(fkey(curses::MAX + 3), other), std::nullopt);
    EXPECT_EQ(map_key(fkey(-1), other), std::nullopt);
    // The fixed xterm codes of Alt-F5/F6 still count.
    EXPECT_EQ(map_key(fkey(curses::F(53)), other), 512 + 108);
}

// What follows an Esc in the same read, as the PC keyboard's Alt combination.
TEST(KeyMap, KeyAfterEscIsThatKeyWithAlt) {
    const struct {
        const char* name;
        KeyInput input;
        KeyCode expected;
    } cases[] = {
        {"Alt-Y", chr('y'), 512 + 21},
        {"Alt-Shift-Y", chr('Y'), 512 + 21},
        {"Alt-Q", chr('q'), 512 + 16},
        {"Alt-P", chr('p'), 512 + 25},
        {"Alt-A", chr('a'), 512 + 30},
        {"Alt-F", chr('f'), 512 + 33},
        {"Alt-L", chr('l'), 512 + 38},
        {"Alt-Z", chr('z'), 512 + 44},
        {"Alt-M", chr('m'), 512 + 50},
        {"Alt-1", chr('1'), 512 + 120},
        {"Alt-2", chr('2'), 512 + 121},
        {"Alt-9", chr('9'), 512 + 128},
        {"Alt-0", chr('0'), 512 + 129},
        {"Alt-minus", chr('-'), 512 + 130},
        {"Alt-equals", chr('='), 512 + 131},
        {"Alt-Enter", chr('\r'), 512 + 28},
        {"Alt-Backspace", chr(0x7F), 512 + 14},
        {"Alt-Tab", chr('\t'), 512 + 165},
        {"Alt-F1", fkey(curses::F(1)), 512 + 104},
        {"Alt-F10", fkey(curses::F(10)), 512 + 113},
        {"Alt-Up", fkey(curses::UP), 512 + 152},
        {"Alt-PgDn", fkey(curses::NPAGE), 512 + 161},
        {"Alt-Del", fkey(curses::DC), 512 + 163},
        // Nothing on the PC keyboard: a key, but none that anything acts on.
        {"Alt-space", chr(' '), key::ALT_UNKNOWN},
        {"Alt-Cyrillic", chr(0x0434), key::ALT_UNKNOWN},
        {"Alt-Ctrl-A", chr(1), key::ALT_UNKNOWN},
        {"Alt-F11", fkey(curses::F(11)), key::ALT_UNKNOWN},
        {"Alt-resize", fkey(curses::RESIZE), key::ALT_UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(map_alt_key(c.input, RUNTIME), c.expected) << c.name;
}

TEST(KeyMap, EveryUpperCodePageCharacterRoundTrips) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char32_t cp = cp866::to_unicode(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(map_key(chr(static_cast<int>(cp)), ExtendedKeys{}), byte) << byte;
    }
}

}  // namespace
