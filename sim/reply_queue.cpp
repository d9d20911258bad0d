/*
 * Gives each reply byte the time at which it becomes receivable. push() and push_raw() both move
 * line_free_ forward, so a later reply starts behind the bytes queued before it.
 */
#include "reply_queue.h"

#include <algorithm>

namespace promsim {

void ReplyQueue::push(const Response& r, std::int64_t now, std::int64_t processing,
                      std::int64_t byte_ns) {
    std::int64_t t = std::max(now + processing, line_free_);
    for (const ReplySegment& s : r) {
        t += s.delay.count();
        for (std::uint8_t b : s.bytes) {
            // From t = 150 with byte_ns 10, two bytes fall due at 160 and 170.
            t += byte_ns;
            q_.push_back({t, b});
        }
    }
    line_free_ = std::max(line_free_, t);
}

void ReplyQueue::push_raw(std::uint8_t byte, std::int64_t at) {
    // Bytes keep their order on the line.
    if (!q_.empty()) at = std::max(at, q_.back().due);
    q_.push_back({at, byte});
    line_free_ = std::max(line_free_, at);
}

std::uint8_t ReplyQueue::pop() {
    const std::uint8_t b = q_.front().byte;
    q_.pop_front();
    return b;
}

}  // namespace promsim
