#pragma once
// The bytes both ends of the line agree on: frame start, reply codes, commands, block sizes and
// the checksum. Header-only, so the device simulator shares it without the host's code.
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
