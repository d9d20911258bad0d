#pragma once
// Turns what the terminal library reads into the PC's KeyCode. The mapping itself is pure, so it
// can be checked without a terminal; only bind_extended_keys() talks to the terminal database.
#include <optional>

#include "platform/key_code.h"

// One result of a wide-character read: a character, or a function-key code of the library.
struct KeyInput {
    enum class Kind { CHARACTER, FUNCTION_KEY };
    Kind kind;
    int value;
};

// Keys whose library codes are only known at run time (extended terminfo capabilities, or codes
// bound by bind_extended_keys); -1 when the terminal has none.
struct ExtendedKeys {
    int ctrl_pgdn = -1;
    int ctrl_pgup = -1;
    int alt_f5 = -1;
    int alt_f6 = -1;
};

// The key for one read, or nothing when the input is no key of the PC keyboard (a character
// outside code page 866, a resize event, an unknown function key): the reader then reads on.
std::optional<KeyCode> map_key(KeyInput input, const ExtendedKeys& extended);

// The key for `input` read right after an Esc, as one key with Alt held (a terminal sends
// Alt-Y as Esc followed by 'y'): the PC's extended Alt code where it has one, else
// key::ALT_UNKNOWN.
KeyCode map_alt_key(KeyInput input, const ExtendedKeys& extended);

// Looks up Ctrl-PgDn/Ctrl-PgUp (kNXT5/kPRV5) and Alt-F5/Alt-F6 in the running terminal's
// database and binds the usual xterm sequences for any it lacks. Needs a started curses screen.
ExtendedKeys bind_extended_keys();
