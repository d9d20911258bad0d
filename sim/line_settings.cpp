/*
 * Translates between termios speed codes and flag bits and plain numbers, and decides whether a
 * line is one that requests get answers on. line_settings decodes a termios; usable then judges
 * the result and text prints it for the log. speed_code goes the other way, for just the speeds
 * that usable accepts.
 */
#include "line_settings.h"

namespace promsim {

namespace {

struct Speed {
    speed_t code;
    int baud;
};
constexpr Speed SPEEDS[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};

}  // namespace

bool LineSettings::usable() const {
    // A speed in SPEEDS can still fail here: 115200 8N2 is decoded and printed with its number,
    // yet is not usable.
    const bool table_speed =
        baud == 4800 || baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600;
    return table_speed && data_bits == 8 && stop_bits == 2 && parity == 'N';
}

std::string LineSettings::text() const {
    std::string s = baud ? std::to_string(baud) : std::string("?");
    s += ' ';
    s += static_cast<char>('0' + data_bits);
    s += parity;
    s += static_cast<char>('0' + stop_bits);
    return s;
}

LineSettings line_settings(const termios& t) {
    LineSettings s;
    const speed_t code = cfgetospeed(&t);
    // A code outside the table, B0 included, leaves baud at 0, which text shows as "?" and usable
    // refuses.
    for (const Speed& sp : SPEEDS)
        if (sp.code == code) s.baud = sp.baud;
    // CSIZE masks a field of several bits, so the value is compared whole, not tested bit by bit.
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.data_bits = 5;
            break;
        case CS6:
            s.data_bits = 6;
            break;
        case CS7:
            s.data_bits = 7;
            break;
        default:
            s.data_bits = 8;
            break;
    }
    s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    return s;
}

speed_t speed_code(int baud) {
    switch (baud) {
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B0;
    }
}

}  // namespace promsim
