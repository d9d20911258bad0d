/*
 * Builds the text of a verdict in layers: result_word gives the bare word, verdict_text puts the
 * count in front for the two kinds of differences, and verdict_line adds the socket number.
 */
#include "app/socket_verdict.h"

std::string_view result_word(VerdictWord word) {
    switch (word) {
        case VerdictWord::ok:
            return "ok";
        case VerdictWord::blank:
            return "blank";
        case VerdictWord::not_blank:
            return "not blank";
        case VerdictWord::not_written:
            return "not written";
        case VerdictWord::differences:
        case VerdictWord::read_back:
            return "differences";
        case VerdictWord::writable:
            return "writable";
        case VerdictWord::not_writable:
            return "not writable";
        case VerdictWord::no_chip:
            // Leaves the switch for the return below it, which also gives a value outside the
            // enumeration a text.
            break;
    }
    return "no chip";
}

std::string verdict_text(const SocketVerdict& v) {
    if (v.word == VerdictWord::differences)
        return std::to_string(v.count) + (v.count == 1 ? " difference" : " differences");
    if (v.word == VerdictWord::read_back) return std::to_string(v.count) + " differences";
    return std::string(result_word(v.word));
}

std::string verdict_line(const SocketVerdict& v) {
    return "socket " + std::to_string(v.socket) + ": " + verdict_text(v);
}
