#pragma once
// Progress as whole lines on standard error, for a pipe, a file or a line controller where the
// in-place percentage cannot show: "TAVIX : progress: program 40% 0x06800/0x10000 6 s, 9 s
// left", one each time the operation passes a further 10 % (at most one every 5 s), and its
// 100 % line always.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class ProgressLines {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds MIN_GAP{5};

    // `out` null: lines go nowhere; `now` unset: the steady clock.
    explicit ProgressLines(std::ostream* out, std::function<Clock::time_point()> now = {})
        : out_(out), now_(std::move(now)) {}

    bool enabled = false;

    // The next progress belongs to the operation `name` ("program", "verify socket 1").
    void begin(std::string name);
    // `done` of `total` (above 0) bytes.
    void update(std::uint32_t done, std::uint32_t total);

  private:
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

    std::ostream* out_;
    std::function<Clock::time_point()> now_;
    std::string name_ = "operation";
    bool started_ = false;
    Clock::time_point start_{}, last_line_{};
    int last_tenth_ = 0;
    bool finished_ = false;
};
