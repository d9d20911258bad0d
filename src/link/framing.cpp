/*
 * Builds request frames and takes replies apart, byte by byte, over a serial port. A caller sends
 * a request, which also waits for its first reply code, then may wait for a further code and read
 * the data that follows it. The steps share only the port's byte stream, so they must run in wire
 * order.
 */
#include "link/framing.h"

#include <array>

#include "link/link_port.h"

namespace {
constexpr std::uint32_t BYTE_TICKS = 1;
// The start and code bytes are consumed before the data is read, so the sum begins with them
// already counted.
constexpr std::uint32_t DATA_REPLY_SUM = FRAME_START + REPLY_DATA;
}  // namespace

int Framing::send_request(std::uint8_t command, std::span<const std::uint8_t> payload,
                          std::size_t reply_bytes) {
    if (payload.size() > REQUEST_PAYLOAD_MAX) return REQUEST_NOT_SENT;
    // Start, command, every payload byte and the checksum possibly doubled.
    std::array<std::uint8_t, 2 + 2 * (REQUEST_PAYLOAD_MAX + 1)> frame{};
    std::size_t n = 0;
    frame[n++] = FRAME_START;
    frame[n++] = command;
    std::uint32_t sum = FRAME_START + command;
    for (std::uint8_t b : payload) {
        frame[n++] = b;
        if (b == FRAME_START) frame[n++] = b;
        // A doubled byte counts once in the sum, as the receiving side does below.
        sum += b;
    }
    const std::uint8_t check = checksum_of_sum(sum);
    frame[n++] = check;
    if (check == FRAME_START) frame[n++] = check;

    // Leftovers of an earlier, broken exchange must not pass for this request's answer.
    for (int i = 0; i < MAX_SKIPPED_BYTES && port_.byte_waiting(); ++i) port_.port_recv_byte(0);
    // A send cut short after the first two bytes still goes on to wait, and then ends through the
    // missing reply code.
    if (port_.port_send_bytes(std::span(frame).first(n)) < 2) return REQUEST_NOT_SENT;
    return wait_reply_code(BYTE_TICKS, reply_bytes);
}

int Framing::wait_reply_code(std::uint32_t first_ticks, std::size_t reply_bytes) {
    bool started = false;
    for (int seen = 0; seen <= MAX_SKIPPED_BYTES; ++seen) {
        const std::size_t seen_bytes = static_cast<std::size_t>(seen);
        int b = port_.port_recv_byte(seen == 0 ? first_ticks : BYTE_TICKS,
                                     reply_bytes > seen_bytes ? reply_bytes - seen_bytes : 1);
        if (b < 0) return NO_REPLY_CODE;
        // Repeated start bytes leave the flag set, so 0x03 0x03 followed by a code still yields
        // that code. Bytes ahead of the first start byte are dropped.
        if (b == FRAME_START)
            started = true;
        else if (started)
            return b;
    }
    return NO_REPLY_CODE;
}

Framing::DataResult Framing::read_data_reply(std::span<std::uint8_t> dest) {
    std::uint32_t sum = DATA_REPLY_SUM;
    int check = 0;
    for (std::size_t j = 0; j <= dest.size(); ++j) {
        // For 3 data bytes this runs 4, 3, 2, 1. Doubled bytes are not counted, so it is a lower
        // bound.
        const std::size_t left = dest.size() + 1 - j;  // data bytes and the checksum
        int b = port_.port_recv_byte(BYTE_TICKS, left);
        if (b < 0) return DataResult::Broken;
        // The second byte of a pair is consumed here, so one pass of the loop stands for one
        // logical byte. This covers the checksum too.
        if (b == FRAME_START && port_.port_recv_byte(BYTE_TICKS, left) != FRAME_START)
            return DataResult::Broken;
        if (j < dest.size()) {
            dest[j] = static_cast<std::uint8_t>(b);
            sum += static_cast<std::uint32_t>(b);
        } else {
            check = b;
        }
    }
    return checksum_matches(sum, static_cast<std::uint8_t>(check)) ? DataResult::Ok
                                                                   : DataResult::BadChecksum;
}

void Framing::drain_reply() {
    for (int i = 0; i <= MAX_SKIPPED_BYTES; ++i)
        if (port_.port_recv_byte(BYTE_TICKS) < 0) return;
}
