/*
 * Carries out the device's commands on top of the framing, repeating each a fixed number of times.
 * Commands with a data reply go through one shared attempt: request, acknowledge, data code, data.
 * Block reads and writes add a layer that tracks the chip address and sets it again after a
 * failure, because their requests carry no address. The address must therefore be set before the
 * first block, and successive blocks then follow on from each other.
 */
#include "link/programmer.h"

#include <algorithm>

namespace {
constexpr int SET_TYPE_ATTEMPTS = 20;
constexpr int SET_ADDRESS_ATTEMPTS = 3;
constexpr int BLOCK_ATTEMPTS = 3;
constexpr int BLANK_CHECK_ATTEMPTS = 3;
constexpr int IDENTIFY_ATTEMPTS = 2;
}  // namespace

Programmer::Programmer(SerialPort& port) : port_(port), framing_(port) {}

DeviceReply Programmer::reply_of(const std::array<std::uint8_t, 3>& bytes) {
    return {.status = LinkResult::ok,
            .not_written = bytes[0],
            .not_blank = bytes[1],
            .installed = bytes[2]};
}

Programmer::Attempt Programmer::attempt(std::uint8_t command, std::span<const std::uint8_t> payload,
                                        std::uint32_t reply_ticks, std::span<std::uint8_t> dest) {
    // The acknowledge and the data reply are expected back to back, so the port can gather both.
    // For 3 mask bytes that is 2 + 6 = 8 bytes.
    const std::size_t reply = data_reply_wire_bytes(dest.size());
    if (framing_.send_request(command, payload, 2 + reply) != REPLY_ACK) return Attempt::Failed;
    if (framing_.wait_reply_code(reply_ticks, reply) != REPLY_DATA) return Attempt::Failed;
    // The framing fills its target even when a reply turns out bad, so data lands here first and
    // is copied out only after the checksum matches. `dest` can be at most READ_BLOCK_MAX long.
    std::array<std::uint8_t, READ_BLOCK_MAX> data{};
    switch (framing_.read_data_reply(std::span(data).first(dest.size()))) {
        case Framing::DataResult::Ok:
            std::copy_n(data.begin(), dest.size(), dest.begin());
            return Attempt::Ok;
        case Framing::DataResult::BadChecksum:
            return Attempt::BadChecksum;
        case Framing::DataResult::Broken:
            break;
    }
    return Attempt::Failed;
}

DeviceReply Programmer::cmd_set_type(std::span<const std::uint8_t> payload) {
    // Every operation starts here: the one place a lost line is worth opening again.
    port_.reopen_if_lost();
    std::array<std::uint8_t, 3> reply{};
    for (int i = 0; i < SET_TYPE_ATTEMPTS; ++i)
        if (attempt(CMD_SET_TYPE, payload, SHORT_REPLY_TICKS, reply) == Attempt::Ok)
            return reply_of(reply);
    return {};
}

LinkResult Programmer::cmd_set_address(std::uint32_t address) {
    // Stored before sending, so the wanted address is kept even when the command fails.
    saved_address = address;
    // Low byte first: 0x012345 goes out as 45 23 01.
    const std::array<std::uint8_t, 3> payload = {static_cast<std::uint8_t>(address & 0xFF),
                                                 static_cast<std::uint8_t>((address >> 8) & 0xFF),
                                                 static_cast<std::uint8_t>((address >> 16) & 0xFF)};
    for (int i = 0; i < SET_ADDRESS_ATTEMPTS; ++i) {
        const int r = framing_.send_request(CMD_SET_ADDRESS, payload);
        if (r == REPLY_ACK) return LinkResult::ok;
        // The line takes nothing: trying again will not help.
        if (r == REQUEST_NOT_SENT) return LinkResult::failed;
    }
    return LinkResult::failed;
}

// `n` is how far the chip address advances, which differs from dest.size() for a write, where
// `dest` holds just the three reply masks. A read of 64 bytes at 0x100 leaves the address at
// 0x140.
LinkResult Programmer::block_transfer(std::uint8_t command, std::span<const std::uint8_t> payload,
                                      std::uint32_t reply_ticks, std::span<std::uint8_t> dest,
                                      std::size_t n) {
    for (int i = 0; i < BLOCK_ATTEMPTS; ++i) {
        if (attempt(command, payload, reply_ticks, dest) == Attempt::Ok) {
            // Moved only on success, so until then it still names the start of this block and can
            // be used to resynchronise.
            saved_address += static_cast<std::uint32_t>(n);
            return LinkResult::ok;
        }
        // The device may have moved its address part-way; point it back at this block, once
        // the rest of a broken reply has passed.
        framing_.drain_reply();
        // Also done after the last failed attempt, so the device is pointed back at the block even
        // when the transfer is given up. If the address cannot be set, a retry could hit the wrong
        // place, so the transfer ends.
        if (cmd_set_address(saved_address) != LinkResult::ok) return LinkResult::failed;
    }
    return LinkResult::failed;
}

LinkResult Programmer::cmd_read_block(SocketSel socket, std::span<std::uint8_t> dest) {
    if (dest.empty() || dest.size() > READ_BLOCK_MAX) return LinkResult::failed;
    // The length has one byte, so a full block of 256 is sent as 0. The socket goes as its mask
    // bit, 0x04 for the master.
    const std::array<std::uint8_t, 2> payload = {static_cast<std::uint8_t>(dest.size() & 0xFF),
                                                 socket_bit(socket)};
    return block_transfer(CMD_READ_BLOCK, payload, SHORT_REPLY_TICKS, dest, dest.size());
}

DeviceReply Programmer::cmd_write_block(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > WRITE_BLOCK_MAX) return {};
    std::array<std::uint8_t, 1 + WRITE_BLOCK_MAX> payload{};
    payload[0] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), payload.begin() + 1);
    std::array<std::uint8_t, 3> reply{};
    // Only the used part of the buffer is sent: the length byte and the data. The address advances
    // by the data length alone.
    if (block_transfer(CMD_WRITE_BLOCK, std::span(payload).first(1 + data.size()),
                       WRITE_BLOCK_TICKS, reply, data.size()) != LinkResult::ok)
        return {};
    return reply_of(reply);
}

DeviceReply Programmer::cmd_blank_check() {
    std::array<std::uint8_t, 3> reply{};
    for (int i = 0; i < BLANK_CHECK_ATTEMPTS; ++i) {
        const Attempt a = attempt(CMD_BLANK_CHECK, {}, BLANK_CHECK_TICKS, reply);
        // A reply that came whole but with a wrong sum ends the command at once, while a missing
        // or broken one is tried again. Either way the caller sees a failed status with empty
        // masks.
        if (a == Attempt::BadChecksum) return {};
        if (a == Attempt::Ok) return reply_of(reply);
    }
    return {};
}

LinkResult Programmer::cmd_identify(std::span<std::uint8_t> dest) {
    // The length travels in a single byte, and unlike in a block read no value stands for 256.
    if (dest.size() > 0xFF) return LinkResult::failed;
    const std::array<std::uint8_t, 1> payload = {static_cast<std::uint8_t>(dest.size())};
    // No address is involved, so a retry needs no resynchronising; the next request drops leftover
    // bytes itself.
    for (int i = 0; i < IDENTIFY_ATTEMPTS; ++i) {
        if (attempt(CMD_IDENTIFY, payload, SHORT_REPLY_TICKS, dest) == Attempt::Ok)
            return LinkResult::ok;
    }
    return LinkResult::failed;
}
