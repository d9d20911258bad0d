#pragma once
// One serial line as the link layer sees it: bytes out, bytes in with a time-out.
#include <chrono>
#include <cstdint>

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Sends one byte. `bounded` asks for a send that gives up (false) when the line
    // cannot take the byte within about a second; otherwise the send waits as long as needed.
    virtual bool send(std::uint8_t byte, bool bounded) = 0;
    // True when a received byte is waiting.
    virtual bool byte_waiting() = 0;
    // Waits up to `timeout` for one byte; returns it (0..255) or -1.
    virtual int receive(std::chrono::nanoseconds timeout) = 0;
};
