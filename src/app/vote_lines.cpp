/*
 * Formats a vote in two passes over the tally: for_each_unstable supplies the address lines, then
 * summary supplies the totals for the overflow line and the closing summary.
 */
#include "app/vote_lines.h"

#include <cstdio>

namespace {

std::string counted(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

VoteLines vote_lines(const ReadTally& tally, ReadChoice choice) {
    VoteLines out;
    std::vector<std::string>& lines = out.addresses;
    tally.for_each_unstable(choice, [&](const UnstableCell& cell) {
        // Returns from this callback, not from the walk: a cell past the limit adds no line and is
        // accounted for by the total below.
        if (lines.size() >= UNSTABLE_LINES_MAX) return;
        char text[32];
        std::snprintf(text, sizeof text,
                      "TAVIX : unstable 0x%05lX:", static_cast<unsigned long>(cell.address));
        std::string line = text;
        for (std::size_t i = 0; i < cell.values.size(); ++i) {
            std::snprintf(text, sizeof text, "%s %02X x%d", i == 0 ? "" : ",", cell.values[i].value,
                          cell.values[i].count);
            line += text;
        }
        lines.push_back(std::move(line));
    });
    const TallySummary s = tally.summary(choice);
    if (s.unstable == 0) return out;
    // With 70 unstable addresses, 64 lines are followed by "6 more unstable addresses"; with
    // exactly 64 this line is left out.
    if (s.unstable > UNSTABLE_LINES_MAX)
        lines.push_back("TAVIX : " + counted(s.unstable - UNSTABLE_LINES_MAX,
                                             "more unstable address", "more unstable addresses"));
    char bits[8];
    std::snprintf(bits, sizeof bits, "0x%02X", s.bits);
    out.summary = "TAVIX : " + counted(s.unstable, "address", "addresses") + " unstable, " +
                  std::to_string(s.without_majority) + " without a strict majority, bits " + bits;
    return out;
}
