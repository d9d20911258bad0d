/*
 * Time here is virtual: a queued byte becomes visible once the fake clock reaches its due time,
 * and a receive moves the clock forward instead of sleeping. FakeOpener makes one FakeLine per
 * successful open, gives it away and keeps a raw pointer for the test. ScriptedDevice hooks
 * on_host_byte on such a line, so each byte the host sends goes through take(), and a complete
 * frame makes finish() log it and queue the next reply with arrive(). That happens inside the
 * host's own send call. The clock and the opener must outlive the lines, which refer to the clock
 * and to the opener's live count.
 */
#pragma once
// An in-memory serial line on the fake clock, a scripted programmer at its far end, and an
// opener that hands such lines to the port driver.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/line_opener.h"
#include "platform/tick_clock.h"

using Bytes = std::vector<std::uint8_t>;

// Whole nanoseconds in `t` ticks (t below 100000), rounded down.
inline std::int64_t ticks_ns(std::int64_t t) {
    // Multiplying first leaves a single rounding at the end; the limit on t keeps the 64-bit
    // product from overflowing.
    return t * ticks::PIT_DIVISOR * 1'000'000'000LL / ticks::PIT_HZ;
}

class FakeLine : public PortLine {
  public:
    // `live` may be null. Otherwise it must outlive the line, because the destructor counts down
    // through it.
    FakeLine(FakeTickClock& clock, int initial_baud, int* live)
        : baud(initial_baud), clock_(clock), live_(live) {
        if (live_) ++*live_;
    }
    ~FakeLine() override {
        if (live_) --*live_;
    }

    std::function<void(std::uint8_t)> on_host_byte;  // the far end
    Bytes sent;                                      // bytes that went out on the wire
    std::vector<Bytes> writes;                       // what each send_all handed over
    int send_calls = 0;
    bool last_send_bounded = false;
    int bounded_sends_left = INT_MAX;  // then bounded sends fail, as a BIOS send that times out
    int baud;
    std::vector<int> speed_changes;
    bool hangup = false;  // the far end has gone

    // Queues bytes that reach the host `delay_ns` from now, after anything queued before them.
    void arrive(const Bytes& bytes, std::int64_t delay_ns = 0) {
        // Only the front of the queue is ever examined, so due times must not decrease. With a
        // byte due at 500 already queued, one asked for at 200 is also made due at 500.
        std::int64_t at = clock_.elapsed_ns() + delay_ns;
        if (!in_.empty() && in_.back().at > at) at = in_.back().at;
        for (std::uint8_t b : bytes) in_.push_back({at, b});
    }
    std::size_t queued() const { return in_.size(); }

    bool send(std::uint8_t byte, bool bounded) override {
        ++send_calls;
        last_send_bounded = bounded;
        // With 5 left, five bounded sends pass and the sixth fails. Unbounded sends never touch
        // the count. A refused byte still shows in send_calls, but is neither logged in `sent` nor
        // passed to the far end.
        if (bounded && bounded_sends_left-- <= 0) return false;
        sent.push_back(byte);
        if (on_host_byte) on_host_byte(byte);
        return true;
    }
    std::size_t send_all(std::span<const std::uint8_t> bytes, bool bounded) override {
        // Recorded before anything is sent, so the whole buffer is kept even when the base class
        // stops part way.
        writes.emplace_back(bytes.begin(), bytes.end());
        return PortLine::send_all(bytes, bounded);
    }
    bool byte_waiting() override { return !in_.empty() && in_.front().at <= clock_.elapsed_ns(); }
    int receive(std::chrono::nanoseconds timeout) override {
        // The clock moves only as far as the byte's arrival, or by the whole timeout if none
        // comes. From 100 with a timeout of 50, a byte due at 149 is returned at 149; one due at
        // 150 gives -1 at 150 and waits for the next call. A zero timeout still returns a byte
        // that is already due.
        const std::int64_t now = clock_.elapsed_ns();
        // A byte due exactly when the wait ends comes too late.
        if (!in_.empty() && (in_.front().at <= now || in_.front().at < now + timeout.count())) {
            if (in_.front().at > now)
                clock_.advance(std::chrono::nanoseconds(in_.front().at - now));
            int b = in_.front().byte;
            in_.pop_front();
            return b;
        }
        clock_.advance(timeout);
        return -1;
    }
    bool hung_up() override { return hangup; }
    std::string set_speed(int new_baud) override {
        baud = new_baud;
        speed_changes.push_back(new_baud);
        return {};
    }

  private:
    struct Incoming {
        std::int64_t at;
        std::uint8_t byte;
    };
    FakeTickClock& clock_;
    int* live_;
    std::deque<Incoming> in_;
};

// The fake clock's silent line: time-outs pass in virtual time.
class FakeSilentLine : public SerialLine {
  public:
    explicit FakeSilentLine(FakeTickClock& clock) : clock_(clock) {}
    // Unbounded sends are refused too, which FakeLine never does.
    bool send(std::uint8_t, bool) override { return false; }
    bool byte_waiting() override { return false; }
    int receive(std::chrono::nanoseconds timeout) override {
        clock_.advance(timeout);
        return -1;
    }

  private:
    FakeTickClock& clock_;
};

class FakeOpener : public LineOpener {
  public:
    explicit FakeOpener(FakeTickClock& clock) : clock_(clock), silent_(clock) {}

    struct OpenCall {
        std::string path;
        int baud;
        int lines_alive;  // lines still open when this one was asked for
    };
    std::vector<OpenCall> calls;
    std::map<std::string, std::string> refuse;  // path -> reason
    // Not owned: it dangles once the caller drops the line, and a refused open leaves it
    // unchanged.
    FakeLine* last = nullptr;
    int alive = 0;

    Opened open(const std::string& path, int baud) override {
        // Logged before the refusal check and before the new line is built, so `alive` counts only
        // older lines and refused tries are in the list too.
        calls.push_back({path, baud, alive});
        auto r = refuse.find(path);
        if (r != refuse.end()) return {nullptr, r->second};
        auto line = std::make_unique<FakeLine>(clock_, baud, &alive);
        last = line.get();
        return {std::move(line), {}};
    }
    SerialLine& silent_line() override { return silent_; }

  private:
    FakeTickClock& clock_;
    FakeSilentLine silent_;
};

// The programmer's end, written from the wire format alone: it takes frames apart and answers
// each with the next reply of its script (none left: silence).
class ScriptedDevice {
  public:
    struct Frame {
        std::uint8_t command = 0;
        Bytes payload;
        Bytes wire;
        bool checksum_ok = false;
    };
    // The delay runs from the chunk before it, or from the end of the host's frame for the first
    // chunk.
    struct Chunk {
        std::int64_t delay_ns;
        Bytes bytes;
    };
    using Reply = std::vector<Chunk>;

    explicit ScriptedDevice(FakeLine& line) : line_(line) {
        // The hook captures `this`, so the device must stay at its address for as long as the host
        // may send.
        line_.on_host_byte = [this](std::uint8_t b) { take(b); };
    }

    std::deque<Reply> script;
    std::vector<Frame> frames;

    // Folds the carries of the byte sum back in twice, then negates. 03 20 sums to 0x23 and gives
    // 0xDD. The second fold matters for a sum such as 0x1FF, where the first leaves 0x100.
    static std::uint8_t checksum(const Bytes& bytes) {
        unsigned s = 0;
        for (std::uint8_t b : bytes) s += b;
        unsigned f1 = (s >> 8) + (s & 0xFF);
        unsigned f2 = (f1 >> 8) + (f1 & 0xFF);
        return static_cast<std::uint8_t>((256 - f2) & 0xFF);
    }
    // 03 'I', the data and the checksum (plus `checksum_error`), each 0x03 doubled.
    static Bytes data_reply(const Bytes& data, std::uint8_t checksum_error = 0) {
        // The checksum covers the bytes before doubling, and the two leading bytes are never
        // doubled. Data 03 sums to 0x4F with them, so the checksum is 0xB1 and the wire carries 03
        // 49 03 03 B1.
        Bytes plain = {0x03, 0x49};
        plain.insert(plain.end(), data.begin(), data.end());
        plain.push_back(static_cast<std::uint8_t>(checksum(plain) + checksum_error));
        Bytes wire = {0x03, 0x49};
        for (std::size_t i = 2; i < plain.size(); ++i) {
            wire.push_back(plain[i]);
            if (plain[i] == 0x03) wire.push_back(0x03);
        }
        return wire;
    }

    static Reply silence() { return {}; }
    static Reply ack() { return {{0, {0x03, 0x40}}}; }
    // Acknowledge, then `then_bytes` after `delay_ns`.
    static Reply ack_then(Bytes then_bytes, std::int64_t delay_ns = 0) {
        return {{0, {0x03, 0x40}}, {delay_ns, std::move(then_bytes)}};
    }
    static Reply ack_data(const Bytes& data, std::int64_t delay_ns = 0) {
        return ack_then(data_reply(data), delay_ns);
    }

    std::string commands() const {
        std::string s;
        for (const Frame& f : frames) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X ", f.command);
            s += buf;
        }
        if (!s.empty()) s.pop_back();
        return s;
    }

  private:
    // Command 0x10 carries its own count: the length is 1 until that byte is in, then 1 plus its
    // value, so a count of 0 ends the payload at once.
    static std::size_t payload_length(std::uint8_t command, const Bytes& so_far) {
        switch (command) {
            case 0x01:
                return 12;
            case 0x02:
                return 3;
            case 0x08:
                return 2;
            case 0x10:
                return so_far.empty() ? 1 : 1u + so_far[0];
            case 0x40:
                return 1;
            default:
                return 0;
        }
    }

    void take(std::uint8_t b) {
        if (state_ == State::Idle) {
            if (b != 0x03) return;
            cur_ = Frame{};
            cur_.wire.push_back(b);
            state_ = State::Command;
            return;
        }
        cur_.wire.push_back(b);
        if (state_ == State::Command) {
            cur_.command = b;
            // The command byte is taken as it comes, without doubling. A command with no payload
            // goes straight to its checksum.
            state_ = payload_length(b, cur_.payload) ? State::Payload : State::Check;
            return;
        }
        // This must come before the state is looked at: when the last payload byte is 0x03 the
        // state is already Check, and the second half would be taken for the checksum. In Done, it
        // is the checksum itself that was doubled.
        if (doubled_) {  // second half of a doubled 0x03
            doubled_ = false;
            if (b != 0x03) stuffing_bad_ = true;
            if (state_ == State::Done) finish();
            return;
        }
        if (b == 0x03) doubled_ = true;
        if (state_ == State::Payload) {
            cur_.payload.push_back(b);
            if (cur_.payload.size() == payload_length(cur_.command, cur_.payload))
                state_ = State::Check;
            return;
        }
        check_ = b;
        state_ = State::Done;
        if (!doubled_) finish();
    }

    void finish() {
        Bytes plain = {0x03, cur_.command};
        plain.insert(plain.end(), cur_.payload.begin(), cur_.payload.end());
        // A frame with a bad checksum or bad doubling is logged and answered like a good one; only
        // checksum_ok tells them apart.
        cur_.checksum_ok = !stuffing_bad_ && checksum(plain) == check_;
        frames.push_back(cur_);
        state_ = State::Idle;
        stuffing_bad_ = false;
        if (script.empty()) return;
        Reply reply = std::move(script.front());
        script.pop_front();
        std::int64_t delay = 0;
        for (const Chunk& c : reply) {
            // Delays add up, so in ack_then the data comes `delay_ns` after the acknowledge.
            delay += c.delay_ns;
            line_.arrive(c.bytes, delay);
        }
    }

    enum class State { Idle, Command, Payload, Check, Done };
    FakeLine& line_;
    State state_ = State::Idle;
    Frame cur_;
    bool doubled_ = false;
    bool stuffing_bad_ = false;
    std::uint8_t check_ = 0;
};
