/*
 * Carries bytes between the host code and an in-process firmware object. Each sent byte is fed to
 * the firmware straight away, and a non-empty response goes into a queue stamped with the fake
 * clock; receiving pops that queue and moves the same clock forward. The opener hands out thin
 * forwarders onto the one shared line, so queue, speed and sent-byte log carry over from one
 * opened port to the next.
 */
#include "support/sim_line.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace promsim {

namespace {

bool table_speed(int baud) {
    return baud == 4800 || baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600;
}

// What the opener hands out: the shared line, which outlives every port that opens it.
class Forward final : public PortLine {
  public:
    explicit Forward(SimSerialLine& line) : line_(line) {}
    bool send(std::uint8_t byte, bool bounded) override { return line_.send(byte, bounded); }
    bool byte_waiting() override { return line_.byte_waiting(); }
    int receive(std::chrono::nanoseconds timeout) override { return line_.receive(timeout); }
    std::string set_speed(int baud) override { return line_.set_speed(baud); }

  private:
    SimSerialLine& line_;
};

}  // namespace

bool SimSerialLine::send(std::uint8_t byte, bool) {
    // The clock moves before the firmware sees the byte, so the response is timed from the end of
    // the byte, not its start. Unpaced lines add 0.
    clock_.advance(std::chrono::nanoseconds(byte_ns()));
    sent_.push_back(byte);
    Response r = fw_.feed(byte);
    if (!r.empty()) queue_.push(r, clock_.elapsed_ns(), processing_.count(), byte_ns());
    return true;
}

bool SimSerialLine::byte_waiting() {
    return !queue_.empty() && queue_.next_due() <= clock_.elapsed_ns();
}

int SimSerialLine::receive(std::chrono::nanoseconds timeout) {
    // A negative wait becomes a plain poll; otherwise the final advance would be given a negative
    // step.
    if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
    const std::int64_t now = clock_.elapsed_ns();
    // A byte due just as the wait ends comes too late.
    if (!queue_.empty() &&
        (queue_.next_due() <= now || queue_.next_due() < now + timeout.count())) {
        // Jumps only to the due time, not through the whole timeout: with a byte due in 200 µs and
        // a 1 ms wait, 200 µs pass.
        if (queue_.next_due() > now)
            clock_.advance(std::chrono::nanoseconds(queue_.next_due() - now));
        return queue_.pop();
    }
    clock_.advance(timeout);
    return -1;
}

std::string SimSerialLine::set_speed(int baud) {
    // A refused speed returns the error text and leaves the current one in force; an empty string
    // means success.
    if (!table_speed(baud)) return std::strerror(EINVAL);
    baud_ = baud;
    return {};
}

void SimSerialLine::inject(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) queue_.push_raw(b, clock_.elapsed_ns());
}

LineOpener::Opened SimLineOpener::open(const std::string& path, int baud) {
    // Checked before the speed is set, so a failing path neither changes the shared line nor
    // appears in the opened list.
    if (auto f = failing_.find(path); f != failing_.end()) return {nullptr, f->second};
    std::string err = line_.set_speed(baud);
    if (!err.empty()) return {nullptr, err};
    opened_.push_back(path);
    return {std::make_unique<Forward>(line_), {}};
}

int SimLineOpener::Silent::receive(std::chrono::nanoseconds timeout) {
    // Time still passes although no byte can come, so a caller that loops until a deadline on the
    // fake clock gets there.
    if (timeout.count() > 0) clock_.advance(timeout);
    return -1;
}

}  // namespace promsim
