#pragma once
// The batch lines of a vote over repeated reads: each unstable address with its values, most
// frequent first, then how many there were, how many had no strict majority and which bits
// moved.
//   TAVIX : unstable 0x01234: 92 x4, A1 x1
//   TAVIX : 1 address unstable, 0 without a strict majority, bits 0x33
#include <string>
#include <vector>

#include "ops/read_tally.h"

// Addresses named one a line, before a line with how many more there are.
inline constexpr std::uint32_t UNSTABLE_LINES_MAX = 64;

struct VoteLines {
    // The unstable addresses, and how many more there are.
    std::vector<std::string> addresses;
    // Empty for a chip whose reads all agreed.
    std::string summary;
};

VoteLines vote_lines(const ReadTally& tally, ReadChoice choice);
