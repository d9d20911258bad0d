#pragma once
// The sums a chip is labelled and archived by: the 16- and 32-bit byte sums and zlib's CRC-32,
// all over the bytes the image stores (a 4-bit type's bytes as they are, high nibble included).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ops/image_provider.h"

struct ImageChecksum {
    std::uint16_t sum16 = 0;
    std::uint32_t sum32 = 0;
    std::uint32_t crc32 = 0;
};

ImageChecksum checksum_of(std::span<const std::uint8_t> bytes);
// The whole image's sums; nothing when its temp file cannot be read.
std::optional<ImageChecksum> image_checksum(ImageProvider& image);

// "checksum: sum16=XXXX sum32=XXXXXXXX crc32=XXXXXXXX"
std::string checksum_line(const ImageChecksum& sums);
std::string hex_digits(std::uint32_t value, int digits);

// What --expect-sum compares: four hex digits the sum16, eight the crc32.
struct ExpectedSum {
    bool is_crc32 = false;
    std::uint32_t value = 0;
    // The value compared with, and its name: "sum16" or "crc32".
    std::uint32_t actual(const ImageChecksum& sums) const {
        return is_crc32 ? sums.crc32 : sums.sum16;
    }
    const char* name() const { return is_crc32 ? "crc32" : "sum16"; }
    int digits() const { return is_crc32 ? 8 : 4; }
};
// Four or eight hex digits, either case, with or without 0x; nothing otherwise.
std::optional<ExpectedSum> parse_expected_sum(std::string_view text);
