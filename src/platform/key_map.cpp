#include "platform/key_map.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <array>
#include <utility>

#include "platform/cp866.h"

namespace {

// Function keys of the library with a fixed code, and the PC key each stands for.
constexpr std::array<std::pair<int, KeyCode>, 30> FUNCTION_KEYS = {{
    {KEY_F(1), key::F1},
    {KEY_F(2), key::F2},
    {KEY_F(3), key::F3},
    {KEY_F(4), key::F4},
    {KEY_F(5), key::F5},
    {KEY_F(6), key::F6},
    {KEY_F(7), key::F7},
    {KEY_F(8), key::F8},
    {KEY_F(9), key::F9},
    {KEY_F(10), key::F10},
    // xterm-style terminals report Alt-F1..F12 as F49..F60.
    {KEY_F(53), key::ALT_F5},
    {KEY_F(54), key::ALT_F6},
    {KEY_BTAB, key::SHIFT_TAB},
    {KEY_HOME, key::HOME},
    {KEY_UP, key::UP},
    {KEY_PPAGE, key::PGUP},
    {KEY_LEFT, key::LEFT},
    {KEY_RIGHT, key::RIGHT},
    {KEY_END, key::END},
    {KEY_DOWN, key::DOWN},
    {KEY_NPAGE, key::PGDN},
    {KEY_DC, key::DEL},
    {KEY_IC, key::EXTENDED + 82},
    // Some terminals send Home/End as Find/Select, or the keypad corners as A1/A3/C1/C3.
    {KEY_FIND, key::HOME},
    {KEY_SELECT, key::END},
    {KEY_A1, key::HOME},
    {KEY_A3, key::PGUP},
    {KEY_C1, key::END},
    {KEY_C3, key::PGDN},
    {KEY_BACKSPACE, key::BACKSPACE},
}};

std::optional<KeyCode> map_function_key(int code, const ExtendedKeys& extended) {
    if (code == KEY_ENTER) return key::ENTER;
    // Bound at run time; checked first since such a code may lie anywhere above KEY_MAX.
    auto bound_to = [code](int runtime_code) { return runtime_code > 0 && code == runtime_code; };
    if (bound_to(extended.ctrl_pgdn)) return key::CTRL_PGDN;
    if (bound_to(extended.ctrl_pgup)) return key::CTRL_PGUP;
    if (bound_to(extended.alt_f5)) return key::ALT_F5;
    if (bound_to(extended.alt_f6)) return key::ALT_F6;
    for (const auto& [curses_code, pc_key] : FUNCTION_KEYS)
        if (code == curses_code) return pc_key;
    return std::nullopt;
}

std::optional<KeyCode> map_character(int ch) {
    if (ch <= 0) return std::nullopt;
    if (ch == '\n' || ch == '\r') return key::ENTER;
    if (ch == 0x7F) return key::BACKSPACE;
    if (ch < 0x80) return ch;
    int byte = cp866::from_unicode(static_cast<char32_t>(ch));
    if (byte <= 0) return std::nullopt;
    return byte;
}

// The library code already bound to a sequence, or a fresh one bound to it now.
int bind_sequence(const char* sequence, int preferred_code) {
    int code = key_defined(sequence);
    if (code > 0) return code;
    if (code < 0) return -1;  // a prefix of other keys' sequences: leave it alone
    if (preferred_code <= 0) {
        // Extended names get codes above KEY_MAX; take the first one nothing uses yet.
        preferred_code = KEY_MAX + 1;
        while (has_key(preferred_code) || keyname(preferred_code) != nullptr) ++preferred_code;
    }
    return define_key(sequence, preferred_code) == OK ? preferred_code : -1;
}

// The code of an extended terminfo key (like kNXT5), binding xterm_sequence when it is missing.
int lookup_capability(const char* capability, const char* xterm_sequence, int preferred_code) {
    const char* value = tigetstr(capability);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
        int code = key_defined(value);
        if (code > 0) return code;
    }
    return bind_sequence(xterm_sequence, preferred_code);
}

// BIOS scan codes of the Alt combinations, by the character the key types without Alt.
int alt_scan_code(int ch) {
    static constexpr char ROWS[][14] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static constexpr int ROW_START[] = {16, 30, 43};
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    for (std::size_t r = 0; r < std::size(ROWS); ++r)
        for (int i = 0; ROWS[r][i] != 0; ++i)
            if (ROWS[r][i] == ch) return ROW_START[r] + i;
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    switch (ch) {
        case '0':
            return 129;
        case '-':
            return 130;
        case '=':
            return 131;
        case '\r':
        case '\n':
            return 28;
        case 0x7F:
        case '\b':
            return 14;
        case '\t':
            return 165;
        default:
            return 0;
    }
}

// Alt with an extended key: Alt-F1..F10 and the enhanced keyboard's Alt cursor keys.
int alt_extended_scan_code(KeyCode k) {
    if (k >= key::F1 && k <= key::F10) return 104 + (k - key::F1);
    switch (k) {
        case key::HOME:
            return 151;
        case key::UP:
            return 152;
        case key::PGUP:
            return 153;
        case key::LEFT:
            return 155;
        case key::RIGHT:
            return 157;
        case key::END:
            return 159;
        case key::DOWN:
            return 160;
        case key::PGDN:
            return 161;
        case key::DEL:
            return 163;
        case key::ALT_F5:
        case key::ALT_F6:
            return k - key::EXTENDED;
        default:
            return 0;
    }
}

}  // namespace

KeyCode map_alt_key(KeyInput input, const ExtendedKeys& extended) {
    int scan = 0;
    if (input.kind == KeyInput::Kind::CHARACTER) {
        scan = input.value > 0 && input.value < 0x80 ? alt_scan_code(input.value) : 0;
    } else if (auto k = map_function_key(input.value, extended)) {
        scan = *k >= key::EXTENDED ? alt_extended_scan_code(*k) : alt_scan_code(*k);
    }
    return scan > 0 ? key::EXTENDED + scan : key::ALT_UNKNOWN;
}

std::optional<KeyCode> map_key(KeyInput input, const ExtendedKeys& extended) {
    if (input.kind == KeyInput::Kind::CHARACTER) return map_character(input.value);
    return map_function_key(input.value, extended);
}

ExtendedKeys bind_extended_keys() {
    ExtendedKeys keys;
    keys.ctrl_pgdn = lookup_capability("kNXT5", "\033[6;5~", 0);
    keys.ctrl_pgup = lookup_capability("kPRV5", "\033[5;5~", 0);
    keys.alt_f5 = lookup_capability("kf53", "\033[15;3~", KEY_F(53));
    keys.alt_f6 = lookup_capability("kf54", "\033[17;3~", KEY_F(54));
    // Terminals described as vt100 and the like lack Shift-Tab, though their emulators send it.
    bind_sequence("\033[Z", KEY_BTAB);
    return keys;
}
