#pragma once
// What an operation on the chips came to, with the detail per socket that callers decide from:
// the menus, the batch mode's exit status and its result lines.
#include <array>
#include <cstdint>

#include "link/programmer.h"

enum class Outcome {
    ok,               // done, and nothing wrong found
    no_answer,        // the programmer did not answer the link check
    no_chip,          // no socket holds a chip
    empty_socket,     // the socket a one-socket operation addresses holds none; another does
    differences,      // compare: the chip differs from the image
    not_written,      // program: a socket did not take the data or was not blank where needed
    not_blank,        // blank check: a chip is not blank
    not_possible,     // write test: the image cannot be programmed into the chip any more
    aborted,          // Esc, or the question before the operation answered no
    link_failure,     // the link failed during the transfer
    temp_file_error,  // the temp file of a large image could not be opened, read or written
};

constexpr int SOCKET_COUNT = 6;

struct OpResult {
    Outcome outcome = Outcome::ok;
    // The socket a one-socket operation (read, compare, write test) addressed; the master for
    // the others.
    SocketSel socket = SOCKET_MASTER;
    // The sockets that held a chip at the link check; 0 after no_answer.
    SocketMask installed = 0;
    // The installed sockets the outcome is about: not written or not blank (program), not blank
    // (blank check), with differences (compare), with a conflict (write test).
    SocketMask failed = 0;
    SocketMask not_written = 0;  // program: did not take the data
    SocketMask not_blank = 0;    // program: not blank where needed; blank check: not blank
    // Program: sockets holding no chip that a write reply still flagged (a device or line
    // fault); they count for nothing else.
    SocketMask stray = 0;
    // Compare: differing bytes found in each socket (index socket - SOCKET_MASTER), up to where
    // the compare stopped.
    std::array<std::uint32_t, SOCKET_COUNT> differences{};

    bool ok() const { return outcome == Outcome::ok; }
    // Program: the sockets that took the whole image, which a read-back check can judge; none
    // when the run stopped short (Esc, a link or temp-file failure) and left chips half written.
    SocketMask written() const {
        if (outcome != Outcome::ok && outcome != Outcome::not_written) return 0;
        return static_cast<SocketMask>(installed & ~failed);
    }
    bool installed_in(SocketSel s) const { return (installed & socket_bit(s)) != 0; }
    bool failed_in(SocketSel s) const { return (failed & socket_bit(s)) != 0; }
    std::uint32_t differences_in(SocketSel s) const {
        return differences[static_cast<std::size_t>(s - SOCKET_MASTER)];
    }
};
