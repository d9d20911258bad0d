#include "link/framing.h"

#include "link/link_port.h"

namespace {
constexpr std::uint32_t BYTE_TICKS = 1;
constexpr std::uint32_t DATA_REPLY_SUM = FRAME_START + REPLY_DATA;
}  // namespace

int Framing::send_request(std::uint8_t command, std::span<const std::uint8_t> payload) {
    if (port_.port_send_byte(FRAME_START) != 0) return -2;
    if (port_.port_send_byte(command) != 0) return -2;
    std::uint32_t sum = FRAME_START + command;
    for (std::uint8_t b : payload) {
        // Leftovers of an earlier, broken exchange must not pass for this request's answer.
        if (port_.byte_waiting()) port_.port_recv_byte(0);
        port_.port_send_byte(b);
        if (b == FRAME_START) port_.port_send_byte(b);
        sum += b;
    }
    const std::uint8_t check = checksum_of_sum(sum);
    port_.port_send_byte(check);
    if (check == FRAME_START) port_.port_send_byte(check);
    return wait_reply_code(BYTE_TICKS);
}

int Framing::wait_reply_code(std::uint32_t ticks) {
    bool started = false;
    for (int seen = 0; seen <= MAX_SKIPPED_BYTES; ++seen) {
        int b = port_.port_recv_byte(ticks);
        if (b < 0) return -1;
        if (b == FRAME_START)
            started = true;
        else if (started)
            return b;
    }
    return -1;
}

Framing::DataResult Framing::read_data_reply(std::span<std::uint8_t> dest) {
    std::uint32_t sum = DATA_REPLY_SUM;
    int check = 0;
    for (std::size_t j = 0; j <= dest.size(); ++j) {
        int b = port_.port_recv_byte(BYTE_TICKS);
        if (b < 0) return DataResult::Broken;
        if (b == FRAME_START && port_.port_recv_byte(BYTE_TICKS) != FRAME_START)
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
