#pragma once
// Frames between host and programmer: 0x03, a code byte, payload or data, an 8-bit checksum;
// every 0x03 after the code byte is sent twice.
#include <cstdint>
#include <span>

#include "link/wire_protocol.h"

class SerialPort;

// The host's side of one exchange over a port.
class Framing {
  public:
    explicit Framing(SerialPort& port) : port_(port) {}

    // Sends a request and waits for the code that answers it: the code, -1 when none came in
    // time, -2 when the start or the command byte could not be sent.
    int send_request(std::uint8_t command, std::span<const std::uint8_t> payload);

    // The code byte after a start byte, each byte within `ticks` of the last; -1 on time-out.
    int wait_reply_code(std::uint32_t ticks);

    enum class DataResult {
        Ok,
        Broken,       // a byte did not come in time, or a 0x03 was not doubled
        BadChecksum,  // every byte came, but they do not add up
    };
    // Reads dest.size() data bytes and the checksum of a data reply, after its code. `dest` is
    // written as the bytes arrive, also when the reply fails.
    DataResult read_data_reply(std::span<std::uint8_t> dest);

    // Bytes before a start byte that a reply-code wait skips before it gives up; a stale reply
    // is far shorter, so more means the line is babbling.
    static constexpr int MAX_SKIPPED_BYTES = 1024;

  private:
    SerialPort& port_;
};
