#pragma once
// KeyCode: 1..255 for a character (CP866), 512 + BIOS scan code for an extended key.

using KeyCode = int;

namespace key {
constexpr KeyCode EXTENDED = 512;
constexpr KeyCode BACKSPACE = 8;
constexpr KeyCode TAB = 9;
constexpr KeyCode ENTER = 13;
constexpr KeyCode ESC = 27;
constexpr KeyCode SHIFT_TAB = EXTENDED + 15;
constexpr KeyCode F1 = EXTENDED + 59;
constexpr KeyCode F2 = EXTENDED + 60;
constexpr KeyCode F3 = EXTENDED + 61;
constexpr KeyCode F4 = EXTENDED + 62;
constexpr KeyCode F5 = EXTENDED + 63;
constexpr KeyCode F6 = EXTENDED + 64;
constexpr KeyCode F7 = EXTENDED + 65;
constexpr KeyCode F8 = EXTENDED + 66;
constexpr KeyCode F9 = EXTENDED + 67;
constexpr KeyCode F10 = EXTENDED + 68;
constexpr KeyCode HOME = EXTENDED + 71;
constexpr KeyCode UP = EXTENDED + 72;
constexpr KeyCode PGUP = EXTENDED + 73;
constexpr KeyCode LEFT = EXTENDED + 75;
constexpr KeyCode RIGHT = EXTENDED + 77;
constexpr KeyCode END = EXTENDED + 79;
constexpr KeyCode DOWN = EXTENDED + 80;
constexpr KeyCode PGDN = EXTENDED + 81;
constexpr KeyCode DEL = EXTENDED + 83;
constexpr KeyCode ALT_F5 = EXTENDED + 108;
constexpr KeyCode ALT_F6 = EXTENDED + 109;
constexpr KeyCode CTRL_PGDN = EXTENDED + 118;
constexpr KeyCode CTRL_PGUP = EXTENDED + 132;
constexpr KeyCode ALT_1 = EXTENDED + 120;
// Alt with a key the PC keyboard gives no code for: a key, but one nothing acts on.
constexpr KeyCode ALT_UNKNOWN = EXTENDED;
}  // namespace key
