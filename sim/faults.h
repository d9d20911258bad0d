#pragma once
// Seeded fault injection: which requests and reply bytes go wrong, and a tally of what did.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace promsim {

enum class FaultKind {
    Silence,      // the request is lost: not carried out, not answered
    Drop,         // a reply byte is lost on the line
    Corrupt,      // a reply byte arrives changed
    Stale,        // left-over bytes arrive before the reply
    Checksum,     // a data reply carries a wrong checksum
    Slow,         // the device takes long before its data reply
    HostDrop,     // a byte from the host is lost on the line
    HostCorrupt,  // a byte from the host arrives changed
    Cut,          // a data reply stops part-way: the rest of it never comes
};
constexpr int FAULT_KIND_COUNT = 9;

std::string_view fault_name(FaultKind k);
std::optional<FaultKind> fault_from_name(std::string_view name);

struct FaultConfig {
    // Probability per request (silence, stale, slow), per data reply (checksum, cut), per reply
    // byte (drop, corrupt) or per byte from the host (host-drop, host-corrupt); 0..1.
    std::array<double, FAULT_KIND_COUNT> rate{};
    // Faults injected exactly once each, on the request of that number (1 = the first request
    // with a good checksum), whatever the rates say. A drop, corrupt or cut may name the byte of
    // the reply it hits (0 = the acknowledge's start byte; a cut sends that byte and no more);
    // without one it is drawn.
    struct Scheduled {
        FaultKind kind;
        std::uint64_t request;
        std::optional<std::size_t> byte = std::nullopt;
    };
    std::vector<Scheduled> scheduled;
    std::chrono::nanoseconds slow_delay = std::chrono::milliseconds(500);
    std::uint64_t seed = 1;

    double& operator[](FaultKind k) { return rate[static_cast<std::size_t>(k)]; }
    double operator[](FaultKind k) const { return rate[static_cast<std::size_t>(k)]; }
};

// Small, fast and the same on every platform, unlike the standard distributions.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // True with probability p.
    bool chance(double p);
    // Uniform in 0..n-1 (n > 0).
    std::uint32_t below(std::uint32_t n);

  private:
    std::uint64_t state_;
};

struct FaultCounts {
    std::array<std::uint64_t, FAULT_KIND_COUNT> injected{};
    std::uint64_t requests = 0;       // with a good checksum
    std::uint64_t bad_checksums = 0;  // ignored
    std::uint64_t refused = 0;        // ignored because of the line settings
    std::uint64_t never_taken = 0;    // writes a socket that never takes data turned down
    std::uint64_t weak_reads = 0;     // reads of a weak cell

    std::uint64_t operator[](FaultKind k) const { return injected[static_cast<std::size_t>(k)]; }
    std::uint64_t& operator[](FaultKind k) { return injected[static_cast<std::size_t>(k)]; }
    std::string summary() const;
};

}  // namespace promsim
