#pragma once
// Frames between host and programmer: 0x03, a code byte, payload or data, an 8-bit checksum;
// every 0x03 after the code byte is sent twice.
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/link_result.h"
#include "wire/wire_protocol.h"

// Payload bytes of the longest request: the length byte and the data of a write.
constexpr std::size_t REQUEST_PAYLOAD_MAX = 1 + WRITE_BLOCK_MAX;
// Bytes of a data reply of n data bytes on the wire, before any 0x03 is doubled.
constexpr std::size_t data_reply_wire_bytes(std::size_t n) {
    return 2 + n + 1;
}

class SerialPort;

// The host's side of one exchange over a port.
class Framing {
  public:
    explicit Framing(SerialPort& port) : port_(port) {}

    // Drops what is waiting, sends a request and waits for the code that answers it: the code,
    // NO_REPLY_CODE (-1) when none came in time, REQUEST_NOT_SENT (-2) when the start or the
    // command byte could not be sent.
    // `reply_bytes`: how many bytes the answer takes on the wire at least (an acknowledge: 2).
    int send_request(std::uint8_t command, std::span<const std::uint8_t> payload,
                     std::size_t reply_bytes = 2);

    // The code byte after a start byte; NO_REPLY_CODE on time-out. The first byte may take
    // `first_ticks` (the device may be busy that long before it answers); once a reply has begun,
    // damaged or not, each further byte gets one tick, so a reply cut short fails at once instead
    // of holding the line for the whole busy time. `reply_bytes`: as for send_request, counted from
    // the start byte.
    int wait_reply_code(std::uint32_t first_ticks, std::size_t reply_bytes = 2);

    enum class DataResult {
        Ok,
        Broken,       // a byte did not come in time, or a 0x03 was not doubled
        BadChecksum,  // every byte came, but they do not add up
    };
    // Reads dest.size() data bytes and the checksum of a data reply, after its code. `dest` is
    // written as the bytes arrive, also when the reply fails.
    DataResult read_data_reply(std::span<std::uint8_t> dest);

    // Reads and drops bytes until none has come for a byte's time-out, so that the tail of a
    // broken reply is not taken for the next answer; gives up on a line that keeps babbling.
    void drain_reply();

    // Bytes before a start byte that a reply-code wait skips before it gives up; a stale reply
    // is far shorter, so more means the line is babbling.
    static constexpr int MAX_SKIPPED_BYTES = 1024;

  private:
    SerialPort& port_;
};
