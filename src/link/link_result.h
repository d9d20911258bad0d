#pragma once
// What a command over the link came to. The values are the link's own 0 / -1 / -2, which the
// framing also returns in place of a reply code.

enum class LinkResult : int {
    // The device acknowledged, and any reply it owed came whole with a right checksum.
    ok = 0,
    // No attempt got through: the device may be off, busy, on another line or garbling it.
    failed = -1,
    // The request never went out (the line would not take its start or command byte, or it
    // was too long for a frame), which a retry cannot mend.
    not_sent = -2,
};

// The framing's stand-ins for a reply code.
constexpr int NO_REPLY_CODE = static_cast<int>(LinkResult::failed);
constexpr int REQUEST_NOT_SENT = static_cast<int>(LinkResult::not_sent);
