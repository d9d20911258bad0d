#pragma once
// The PC's BIOS tick count: 1 tick = 65536 / 1193182 s, about 18.2 per second.
#include <chrono>
#include <cstdint>

class TickClock {
  public:
    virtual ~TickClock() = default;
    virtual std::uint32_t now() = 0;
    // Time left until the tick count reaches `tick` (zero when it already has).
    virtual std::chrono::nanoseconds until_tick(std::uint32_t tick) = 0;
};

namespace ticks {
// Wide enough for nanoseconds times the timer frequency over any run length.
__extension__ typedef __int128 wide_int;
constexpr std::int64_t PIT_HZ = 1193182;
constexpr std::int64_t PIT_DIVISOR = 65536;
constexpr std::uint32_t from_nanoseconds(std::int64_t ns) {
    return static_cast<std::uint32_t>((static_cast<wide_int>(ns) * PIT_HZ) /
                                      (PIT_DIVISOR * 1'000'000'000LL));
}
// First nanosecond at which the count reads `tick`.
constexpr std::int64_t start_nanoseconds(std::uint64_t tick) {
    return static_cast<std::int64_t>(
        (static_cast<wide_int>(tick) * PIT_DIVISOR * 1'000'000'000LL + PIT_HZ - 1) / PIT_HZ);
}
}  // namespace ticks

// Ticks from the monotonic clock, counted from construction; no midnight wrap.
class MonotonicTickClock : public TickClock {
  public:
    MonotonicTickClock() : origin_(std::chrono::steady_clock::now()) {}
    std::uint32_t now() override { return ticks::from_nanoseconds(elapsed_ns()); }
    std::chrono::nanoseconds until_tick(std::uint32_t tick) override {
        std::int64_t left = ticks::start_nanoseconds(tick) - elapsed_ns();
        return std::chrono::nanoseconds(left > 0 ? left : 0);
    }

  private:
    std::int64_t elapsed_ns() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - origin_)
            .count();
    }
    std::chrono::steady_clock::time_point origin_;
};

// Virtual time for tests: waits advance it instead of sleeping.
class FakeTickClock : public TickClock {
  public:
    std::uint32_t now() override { return ticks::from_nanoseconds(ns_); }
    std::chrono::nanoseconds until_tick(std::uint32_t tick) override {
        std::int64_t left = ticks::start_nanoseconds(tick) - ns_;
        return std::chrono::nanoseconds(left > 0 ? left : 0);
    }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
    std::int64_t elapsed_ns() const { return ns_; }

  private:
    std::int64_t ns_ = 0;
};
