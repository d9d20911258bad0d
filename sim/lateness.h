#pragma once
// Bytes handed over after their line time, as a USB adapter or a relay delivers them: each some
// seeded amount late, never before the one ahead of it. The line time itself is not moved.
#include <cstdint>

#include "faults.h"

namespace promsim {

class Lateness {
  public:
    // Each byte 0..max_ns late (0: on time), drawn from `seed`.
    Lateness(std::int64_t max_ns, std::uint64_t seed) : max_ns_(max_ns), rng_(seed) {}

    // When a byte whose line time ends at `line_end` is handed over.
    std::int64_t handover(std::int64_t line_end);

  private:
    std::int64_t max_ns_;
    Rng rng_;
    std::int64_t last_ = 0;
};

}  // namespace promsim
