#pragma once
// Reply bytes on their way to the host: each becomes receivable at its own time, one after the
// other, as the device's UART sends them.
#include <cstdint>
#include <deque>

#include "firmware.h"

namespace promsim {

// Time of one byte on the line at `baud`: a start bit, 8 data bits, 2 stop bits.
constexpr std::int64_t byte_time_ns(int baud) {
    return baud > 0 ? 11 * 1'000'000'000LL / baud : 0;
}

class ReplyQueue {
  public:
    // Queues a response to a request that arrived at `now`. The device works `processing`
    // plus each segment's delay; a byte takes `byte_ns` on the line (0: unpaced). Replies
    // leave in order, never overlapping.
    void push(const Response& r, std::int64_t now, std::int64_t processing, std::int64_t byte_ns);
    // Bytes that came from elsewhere (line noise), receivable at `at`.
    void push_raw(std::uint8_t byte, std::int64_t at);

    bool empty() const { return q_.empty(); }
    std::size_t size() const { return q_.size(); }
    // When the next byte becomes receivable; only when not empty.
    std::int64_t next_due() const { return q_.front().due; }
    std::uint8_t pop();
    void clear() { q_.clear(); }

  private:
    struct Item {
        std::int64_t due;
        std::uint8_t byte;
    };
    std::deque<Item> q_;
    std::int64_t line_free_ = 0;  // when the last queued byte is through
};

}  // namespace promsim
