/*
 * Tests the vote options in a fixed order and returns the message of the first rule broken, so a
 * later test can rely on the earlier ones.
 */
#include "app/vote_options.h"

std::string check_vote_options(const BatchRequest& r, int reads) {
    const std::string given = " " + std::to_string(reads);
    if (!r.vote) {
        if (r.reads > READS_MAX)
            return "TAVIX : --reads" + given + ": allowed 1 to " + std::to_string(READS_MAX) +
                   ", or " + std::to_string(VOTE_READS_MIN) + " to " +
                   std::to_string(VOTE_READS_MAX) + " with --vote";
        if (r.reads_until != 0) return "TAVIX : --reads-until goes with --vote";
        if (!r.vote_map.empty()) return "TAVIX : --vote-map goes with --vote";
        return {};
    }
    // Tested before OPT_READ, so a request with a compare gets this message whether or not it also
    // reads.
    if (r.options & OPT_COMPARE)
        return "TAVIX : --vote settles the reads of -r; a compare (-c) has none to vote on";
    if (!(r.options & OPT_READ)) return "TAVIX : --vote goes with -r";
    if (reads < VOTE_READS_MIN)
        return "TAVIX : --vote needs " + std::to_string(VOTE_READS_MIN) + " to " +
               std::to_string(VOTE_READS_MAX) + " reads (--reads N), not" + given +
               ": it takes three for one value to outvote another";
    // 0 passes as not set. As reads is at least 3 here, the range is never empty: 3 reads allow
    // just 2, 5 reads allow 2 to 4.
    if (r.reads_until != 0 && (r.reads_until < 2 || r.reads_until >= reads))
        return "TAVIX : --reads-until " + std::to_string(r.reads_until) + ": allowed 2 to " +
               std::to_string(reads - 1) + " with" + given + " reads";
    return {};
}
