/*
 * Flushes pending output and blocks until a byte arrives on standard input, with a terminal's line
 * buffering and echo switched off for the wait.
 */
#include "platform/console_key.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

void wait_for_console_key() {
    std::cout.flush();
    std::fflush(stdout);
    unsigned char byte = 0;
    auto read_byte = [&] {
        // A read interrupted by a signal is started again; end of input or another error ends the
        // wait as a key would.
        while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
        }
    };
    termios saved{};
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        read_byte();
        // The rest of a key's escape sequence is not left for the shell.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return;
    }
    read_byte();
}
