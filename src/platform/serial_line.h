#pragma once
// One serial line as the link layer sees it: bytes out, bytes in with a time-out.
// Errors in platform: nothing throws; a call that can fail says so in its result (false, -1, no
// value), and where the reason matters it comes back as the system's error text, empty on success.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Sends one byte. `bounded` asks for a send that gives up (false) when the line
    // cannot take the byte within about a second; otherwise the send waits as long as needed.
    virtual bool send(std::uint8_t byte, bool bounded) = 0;
    // Sends `bytes` in order and returns how many went out; a bounded send stops at the first
    // byte the line cannot take in its time.
    virtual std::size_t send_all(std::span<const std::uint8_t> bytes, bool bounded) {
        std::size_t sent = 0;
        for (std::uint8_t b : bytes) {
            if (!send(b, bounded)) break;
            ++sent;
        }
        return sent;
    }
    // How long the bytes already sent still take to go out on the line (zero: they are out).
    virtual std::chrono::nanoseconds still_sending() { return std::chrono::nanoseconds(0); }
    // True when a received byte is waiting.
    virtual bool byte_waiting() = 0;
    // A byte the line has already taken in, without a system call or a clock read; -1 when it
    // holds none (which says nothing about the kernel: byte_waiting and receive look there).
    virtual int take_held() { return -1; }
    // Waits up to `timeout` for one byte; returns it (0..255) or -1.
    virtual int receive(std::chrono::nanoseconds timeout) = 0;
    // A hint that `count` bytes are on their way: a line that would otherwise wake once per
    // byte may wait up to `limit` for them to gather. It may return at any time before; a line
    // that delivers bytes at once has nothing to wait for.
    virtual void await_bytes(std::size_t count, std::chrono::nanoseconds limit) {
        (void)count;
        (void)limit;
    }
};
