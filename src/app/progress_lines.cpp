/*
 * Prints an operation's progress as separate lines, thinned out by percentage and time. begin only
 * names the operation; the first update after it starts the clock.
 */
#include "app/progress_lines.h"

#include <cstdio>

void ProgressLines::begin(std::string name) {
    name_ = std::move(name);
    started_ = false;
}

void ProgressLines::update(std::uint32_t done, std::uint32_t total) {
    if (!enabled || out_ == nullptr || total == 0) return;
    const Clock::time_point at = now();
    if (!started_) {
        started_ = true;
        finished_ = false;
        // Counting the gap from the start holds back the first line too, unless the work is
        // already whole.
        start_ = last_line_ = at;
        last_tenth_ = 0;
    }
    if (finished_) return;
    // 64 bits, as done * 100 overflows 32 bits from about 43 million bytes.
    const int percent = static_cast<int>(std::uint64_t{done} * 100 / total);
    const bool whole = done >= total;
    if (!whole && (percent / 10 <= last_tenth_ || at - last_line_ < MIN_GAP)) return;
    last_tenth_ = percent / 10;
    last_line_ = at;
    finished_ = whole;
    const double elapsed = std::chrono::duration<double>(at - start_).count();
    // Assumes a steady rate: 0x6800 of 0x10000 after 6 s leaves about 9 s.
    const double left = done == 0 ? 0.0 : elapsed * (total - done) / done;
    char line[160];
    std::snprintf(line, sizeof line,
                  "TAVIX : progress: %s %d%% 0x%05X/0x%05X %.0f s, %.0f s left\n", name_.c_str(),
                  percent, static_cast<unsigned>(done), static_cast<unsigned>(total), elapsed,
                  left);
    *out_ << line;
    out_->flush();
}
