#pragma once
// Serial lines of the host: a tty through termios, and the silent stand-in for a port that
// could not be opened.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_line.h"

// A line on a port whose speed can be changed while it is open.
class PortLine : public SerialLine {
  public:
    // Empty on success, else the reason.
    virtual std::string set_speed(int baud) = 0;
    // True once the far end is gone for good (a hung-up tty, an unplugged adapter): the line
    // answers nothing until its path is opened again.
    virtual bool hung_up() { return false; }
};

// A tty in raw mode, 8 data bits, 2 stop bits, no parity, no flow control, held exclusively.
class TermiosLine final : public PortLine {
  public:
    struct Opened {
        std::unique_ptr<TermiosLine> line;
        std::string error;  // strerror text when `line` is empty
    };
    static Opened open(const std::string& path, int baud);

    ~TermiosLine() override;
    TermiosLine(const TermiosLine&) = delete;
    TermiosLine& operator=(const TermiosLine&) = delete;

    bool send(std::uint8_t byte, bool bounded) override;
    // One write for the lot, looping only on short writes.
    std::size_t send_all(std::span<const std::uint8_t> bytes, bool bounded) override;
    // From the speed and the bytes written: the kernel's buffer is not asked.
    std::chrono::nanoseconds still_sending() override;
    bool byte_waiting() override;
    int take_held() override { return head_ < tail_ ? buf_[head_++] : -1; }
    int receive(std::chrono::nanoseconds timeout) override;
    // Sleeps through the line time of what is still going out and of the `count` bytes to
    // come, then takes the rest in as it arrives, instead of waking for every byte.
    void await_bytes(std::size_t count, std::chrono::nanoseconds limit) override;
    std::string set_speed(int baud) override;
    bool hung_up() override;

    // How long a bounded send waits for room in the kernel's buffer, per byte.
    static constexpr std::chrono::milliseconds SEND_BOUND{1000};

  private:
    using Clock = std::chrono::steady_clock;
    TermiosLine(int fd, int baud) : fd_(fd), baud_(baud) {}
    enum class Fill { Data, Empty, HungUp };
    // Appends what the kernel holds to the buffer; Data when the buffer is not empty.
    Fill fill();
    Clock::duration byte_time() const;
    // Takes bytes in as they arrive until `count` are held, `end` comes, or the line goes quiet.
    void take_arrivals(std::size_t count, Clock::time_point end);

    int fd_;
    int baud_;
    Clock::time_point sent_through_{};  // when the last byte written is off the line
    bool line_timed_ = false;           // received bytes have been seen to come one by one
    int until_probe_ = 0;               // gathering waits before the next look at the peer
    bool part_pending_ = false;         // bytes to come whose line time is not slept through yet
    // What the first wake-up of a trickling peer finds at most, and how often it is looked for.
    static constexpr std::size_t TRICKLE_BYTES = 8;
    static constexpr int PROBE_EVERY = 64;
    // How long, beyond two byte times, late bytes may keep a line quiet within one reply.
    static constexpr std::chrono::milliseconds STALL{2};
    Clock::time_point quiet_until_{};  // the kernel was found empty: no read is worth it before
    std::uint8_t buf_[4096] = {};
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

// Never answers and never takes a byte, but sits out every time-out in real time.
class SilentLine final : public SerialLine {
  public:
    bool send(std::uint8_t, bool) override { return false; }
    bool byte_waiting() override { return false; }
    int receive(std::chrono::nanoseconds timeout) override;
};
