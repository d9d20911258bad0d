/*
 * Adds a seeded delay to each byte's line time, then holds handover times to a non-decreasing
 * order.
 */
#include "lateness.h"

#include <algorithm>

namespace promsim {

std::int64_t Lateness::handover(std::int64_t line_end) {
    std::int64_t at = line_end;
    if (max_ns_ > 0)
        at += static_cast<std::int64_t>(rng_.next() % static_cast<std::uint64_t>(max_ns_ + 1));
    last_ = std::max(last_, at);
    return last_;
}

}  // namespace promsim
