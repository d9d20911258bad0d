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

TEST(KeyMap, EveryUpperCodePageCharacterRoundTrips) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char32_t cp = cp866::to_unicode(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(map_key(chr(static_cast<int>(cp)), ExtendedKeys{}), byte) << byte;
    }
}

}  // namespace
