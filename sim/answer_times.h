#pragma once
// The host's pace as the device sees it: how long it takes to answer, from the last byte of a
// reply handed over to the first byte of its next request, and how long the whole session kept
// the line busy, from the first byte received to the last reply byte handed over.
#include <cstdint>
#include <string>
#include <vector>

namespace promsim {

class AnswerTimes {
  public:
    // The last byte of a reply was handed over at `at`.
    void reply_done(std::int64_t at) {
        reply_done_ = at;
        last_reply_ = at;
    }
    // Bytes from the host came in at `at`: the first after a reply is its answer.
    void host_bytes(std::int64_t at);

    std::size_t count() const { return ns_.size(); }
    // The smallest time that `percent` of the answers took at most; 0 with none.
    std::int64_t percentile(int percent) const;
    // From the first byte received to the last reply byte; 0 before both.
    std::int64_t span() const {
        return first_host_ >= 0 && last_reply_ > first_host_ ? last_reply_ - first_host_ : 0;
    }
    // "answers: N, median X us, p90 Y us, span Z us".
    std::string summary() const;

  private:
    std::vector<std::int64_t> ns_;
    std::int64_t reply_done_ = -1;
    std::int64_t first_host_ = -1;
    std::int64_t last_reply_ = -1;
};

}  // namespace promsim
