#pragma once
// Frames between host and programmer: 0x03, a code byte, payload or data, an 8-bit checksum;
// every 0x03 after the code byte is sent twice. The constants and the checksum stand alone so
// that the device side can use them too.
#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::uint8_t FRAME_START = 0x03;
constexpr std::uint8_t REPLY_ACK = 0x40;   // '@': request accepted
constexpr std::uint8_t REPLY_DATA = 0x49;  // 'I': data follow

// The programmer's commands.
constexpr std::uint8_t CMD_SET_TYPE = 0x01;
constexpr std::uint8_t CMD_SET_ADDRESS = 0x02;
constexpr std::uint8_t CMD_READ_BLOCK = 0x08;
constexpr std::uint8_t CMD_WRITE_BLOCK = 0x10;
constexpr std::uint8_t CMD_BLANK_CHECK = 0x20;
constexpr std::uint8_t CMD_IDENTIFY = 0x40;

constexpr std::size_t READ_BLOCK_MAX = 256;  // data bytes of one read
constexpr std::size_t WRITE_BLOCK_MAX = 64;  // data bytes of one write

// End-around-carry fold of a byte sum to 8 bits.
constexpr std::uint32_t checksum_fold(std::uint32_t sum) {
    while (sum > 0xFF) sum = (sum >> 8) + (sum & 0xFF);
    return sum;
}

// Checksum byte of a frame whose bytes (start, code, unstuffed payload) add up to `sum`.
constexpr std::uint8_t checksum_of_sum(std::uint32_t sum) {
    return static_cast<std::uint8_t>((0x100 - checksum_fold(sum)) & 0xFF);
}

// True when `received` is the right checksum for bytes adding up to `sum`.
constexpr bool checksum_matches(std::uint32_t sum, std::uint8_t received) {
    return ((checksum_fold(sum) + received) & 0xFF) == 0;
}

constexpr std::uint8_t frame_checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return checksum_of_sum(sum);
}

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
