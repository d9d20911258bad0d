/*
 * Supplies the seeded random draws behind fault injection, the mapping between fault kinds and
 * their text names, and the closing tally line. The generator's whole state is one 64-bit number,
 * so equal seeds and equal calls give equal faults.
 */
#include "faults.h"

namespace promsim {

namespace {
// Indexed by the enum's value, so the order must follow FaultKind; a new kind needs its name at
// the same position.
constexpr std::array<std::string_view, FAULT_KIND_COUNT> NAMES = {
    "silence", "drop", "corrupt", "stale", "checksum", "slow", "host-drop", "host-corrupt", "cut"};
}

std::string_view fault_name(FaultKind k) {
    return NAMES[static_cast<std::size_t>(k)];
}

std::optional<FaultKind> fault_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (NAMES[i] == name) return static_cast<FaultKind>(i);
    return std::nullopt;
}

// splitmix64
std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The two outer cases make no draw, so a rate of 0 leaves the sequence for the other faults
// unmoved.
bool Rng::chance(double p) {
    if (p <= 0) return false;
    if (p >= 1) return true;
    // 53 random bits as a fraction in [0, 1).
    return static_cast<double>(next() >> 11) * 0x1.0p-53 < p;
}

std::uint32_t Rng::below(std::uint32_t n) {
    return static_cast<std::uint32_t>(next() % n);
}

std::string FaultCounts::summary() const {
    std::string s = "requests " + std::to_string(requests) + ", bad checksums ignored " +
                    std::to_string(bad_checksums) + ", refused for line settings " +
                    std::to_string(refused) + "; injected:";
    for (int i = 0; i < FAULT_KIND_COUNT; ++i) {
        s += ' ';
        s += fault_name(static_cast<FaultKind>(i));
        s += ' ';
        s += std::to_string(injected[static_cast<std::size_t>(i)]);
    }
    s += "; writes refused by a socket that never takes data " + std::to_string(never_taken);
    s += "; reads of a weak cell " + std::to_string(weak_reads);
    return s;
}

}  // namespace promsim
