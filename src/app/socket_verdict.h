#pragma once
// What a batch step found in one socket, as a value: the step makes it, the result line says
// it, the run's record keeps it.
#include <cstdint>
#include <string>
#include <string_view>

enum class VerdictWord {
    ok,            // did what was asked: programmed, or compared equal
    blank,         // blank check: blank
    not_blank,     // not blank: blank check, or where programming needed it
    not_written,   // did not take the data
    differences,   // differs from the image (`count` bytes)
    read_back,     // differs from the image when read back after programming (`count` bytes)
    writable,      // write test: the image can still be programmed into the chip
    not_writable,  // write test: it cannot
    no_chip,       // the socket holds none
};

struct SocketVerdict {
    int socket = 0;  // 0 the master, 1.. the copies
    VerdictWord word = VerdictWord::ok;
    std::uint32_t count = 0;  // differing bytes; 0 for the other words

    bool operator==(const SocketVerdict&) const = default;
};

// The word a record names the result by: "not blank", "differences" for both kinds of
// differences.
std::string_view result_word(VerdictWord word);
// The verdict after "socket K: ": "ok", "1 difference", "25872 differences". A read-back count
// is plural even for one byte, as the line has always said it.
std::string verdict_text(const SocketVerdict& verdict);
// "socket K: " and the verdict's text.
std::string verdict_line(const SocketVerdict& verdict);
