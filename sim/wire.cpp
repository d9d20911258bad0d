#include "wire.h"

#include <cstdio>

namespace promsim {

namespace {

// The size known from the command code alone. nullopt marks an unknown command; start_command()
// tests for it, so payload_wanted() can dereference the result.
std::optional<std::size_t> fixed_payload(std::uint8_t command) {
    switch (command) {
        case CMD_SET_TYPE:
            return SET_TYPE_PAYLOAD;
        case CMD_SET_ADDRESS:
            return 3;
        case CMD_READ_BLOCK:
            return 2;
        case CMD_WRITE_BLOCK:
            return 1;  // the count byte; the data follow
        case CMD_BLANK_CHECK:
            return 0;
        case CMD_IDENTIFY:
            return 1;
        default:
            return std::nullopt;
    }
}

void put_stuffed(std::vector<std::uint8_t>& out, std::uint8_t b) {
    out.push_back(b);
    if (b == FRAME_START) out.push_back(b);
}

}  // namespace

std::string describe(const Request& r) {
    const auto& p = r.payload;
    char buf[80];
    switch (r.command) {
        case CMD_SET_TYPE:
            std::snprintf(buf, sizeof buf, "set-type code 0x%02X",
                          p.size() > 1 ? static_cast<unsigned>(p[1]) : 0u);
            break;
        case CMD_SET_ADDRESS:
            // Low byte first: a payload of 00 01 00 gives 0x000100.
            std::snprintf(
                buf, sizeof buf, "set-address 0x%06X",
                p.size() == 3 ? static_cast<unsigned>(p[0] | p[1] << 8 | p[2] << 16) : 0u);
            break;
        case CMD_READ_BLOCK:
            // A count byte of 0 stands for 256, which one byte cannot hold.
            std::snprintf(buf, sizeof buf, "read %u socket 0x%02X",
                          p.empty() || p[0] == 0 ? 256u : static_cast<unsigned>(p[0]),
                          p.size() > 1 ? static_cast<unsigned>(p[1]) : 0u);
            break;
        case CMD_WRITE_BLOCK:
            if (p.size() == 2)
                std::snprintf(buf, sizeof buf, "write 1 (0x%02X)", static_cast<unsigned>(p[1]));
            else
                std::snprintf(buf, sizeof buf, "write %zu", p.empty() ? 0 : p.size() - 1);
            break;
        case CMD_BLANK_CHECK:
            std::snprintf(buf, sizeof buf, "blank-check");
            break;
        case CMD_IDENTIFY:
            std::snprintf(buf, sizeof buf, "identify %u",
                          p.empty() ? 0u : static_cast<unsigned>(p[0]));
            break;
        default:
            std::snprintf(buf, sizeof buf, "command 0x%02X", static_cast<unsigned>(r.command));
    }
    return buf;
}

void FrameParser::start_command(std::uint8_t command) {
    current_ = Request{command, {}};
    if (!fixed_payload(command)) {
        state_ = State::Idle;
        return;
    }
    state_ = payload_wanted() == 0 ? State::Checksum : State::Payload;
}

std::size_t FrameParser::payload_wanted() const {
    std::size_t want = *fixed_payload(current_.command);
    // The count byte raises the total once it is in: a write of 64 wants 1 byte, then 1 + 64 - 1 =
    // 64 more. A count of 0 leads straight to the checksum.
    if (current_.command == CMD_WRITE_BLOCK && !current_.payload.empty())
        want += current_.payload[0];
    return want - current_.payload.size();
}

std::optional<FrameParser::Frame> FrameParser::feed(std::uint8_t byte) {
    if (pending_start_) {
        pending_start_ = false;
        if (byte != FRAME_START) {
            // The 0x03 was a new start byte: the broken frame is given up.
            start_command(byte);
            return std::nullopt;
        }
        return take(FRAME_START);
    }
    switch (state_) {
        case State::Idle:
            // Bytes outside a frame are line noise or the tail of a broken one.
            if (byte == FRAME_START) state_ = State::Command;
            return std::nullopt;
        case State::Command:
            if (byte != FRAME_START) start_command(byte);
            return std::nullopt;
        case State::Payload:
        case State::Checksum:
            if (byte == FRAME_START) {
                pending_start_ = true;
                return std::nullopt;
            }
            return take(byte);
    }
    return std::nullopt;
}

std::optional<FrameParser::Frame> FrameParser::take(std::uint8_t byte) {
    if (state_ == State::Payload) {
        current_.payload.push_back(byte);
        if (payload_wanted() == 0) state_ = State::Checksum;
        return std::nullopt;
    }
    // The sum runs over the unstuffed bytes, start byte and command included, so a doubled 0x03
    // counts once.
    std::uint32_t sum = FRAME_START + current_.command;
    for (std::uint8_t b : current_.payload) sum += b;
    state_ = State::Idle;
    // A wrong checksum still yields the frame, with checksum_ok false. current_ is moved from
    // here; start_command() gives it a new value before its next use.
    return Frame{std::move(current_), checksum_matches(sum, byte)};
}

std::vector<std::uint8_t> ack_frame(std::uint8_t code) {
    return {FRAME_START, code};
}

std::vector<std::uint8_t> data_frame(std::span<const std::uint8_t> data,
                                     std::uint8_t checksum_error) {
    std::vector<std::uint8_t> out{FRAME_START, REPLY_DATA};
    // Room for the worst case, in which every data byte and the checksum are 0x03 and go out
    // twice.
    out.reserve(2 + 2 * (data.size() + 1));
    std::uint32_t sum = FRAME_START + REPLY_DATA;
    for (std::uint8_t b : data) {
        put_stuffed(out, b);
        sum += b;
    }
    // The cast wraps the sum to one byte, and the result is stuffed too, since a checksum can come
    // out as 0x03.
    put_stuffed(out, static_cast<std::uint8_t>(checksum_of_sum(sum) + checksum_error));
    return out;
}

}  // namespace promsim
