#pragma once
// The line as the host set it up, read from the terminal's settings: a real device answers
// only when both ends agree on 8 data bits, 2 stop bits, no parity and one of its speeds.
#include <termios.h>

#include <string>

namespace promsim {

struct LineSettings {
    int baud = 0;  // 0 when the speed has no number we know
    int data_bits = 8;
    int stop_bits = 2;
    char parity = 'N';  // 'N', 'E' or 'O'

    // 8N2 at 4800, 9600, 19200, 38400 or 57600 baud.
    bool usable() const;
    // "57600 8N2"
    std::string text() const;
    bool operator==(const LineSettings&) const = default;
};

LineSettings line_settings(const termios& t);
// Speed code of a table speed, or B0.
speed_t speed_code(int baud);

}  // namespace promsim
