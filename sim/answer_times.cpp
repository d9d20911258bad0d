/*
 * Pairs each finished reply with the host bytes that follow it, and sums up the waits between them
 * in nanoseconds, printed as microseconds.
 */
#include "answer_times.h"

#include <algorithm>
#include <cstdio>

namespace promsim {

void AnswerTimes::host_bytes(std::int64_t at) {
    if (first_host_ < 0) first_host_ = at;
    // No reply is waiting for its answer: these bytes continue a request or open the session.
    if (reply_done_ < 0) return;
    ns_.push_back(std::max<std::int64_t>(0, at - reply_done_));
    reply_done_ = -1;
}

std::int64_t AnswerTimes::percentile(int percent) const {
    if (ns_.empty()) return 0;
    std::vector<std::int64_t> sorted = ns_;
    // Nearest rank: the smallest value with at least `percent` % of them at or below it.
    const std::size_t rank = (sorted.size() * static_cast<std::size_t>(percent) + 99) / 100;
    // Five answers at 90 %: rank (450 + 99) / 100 = 5, so index 4, the slowest.
    const std::size_t k = rank == 0 ? 0 : rank - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
    return sorted[k];
}

std::string AnswerTimes::summary() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "answers: %zu, median %lld us, p90 %lld us, span %lld us",
                  ns_.size(), static_cast<long long>(percentile(50) / 1000),
                  static_cast<long long>(percentile(90) / 1000),
                  static_cast<long long>(span() / 1000));
    return buf;
}

}  // namespace promsim
