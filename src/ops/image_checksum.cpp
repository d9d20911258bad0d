/*
 * Computes the byte sums and the CRC-32 in one pass each over a span, formats them as fixed-width
 * hex, and parses the sum a user expects. image_checksum() gets its bytes from the provider and
 * hands them to checksum_of().
 */
#include "ops/image_checksum.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

ImageChecksum checksum_of(std::span<const std::uint8_t> bytes) {
    ImageChecksum sums;
    for (const std::uint8_t b : bytes) sums.sum32 += b;
    // The low half of the 32-bit sum: 258 bytes of 0xFF add up to 0x100FE, so sum16 is 0x00FE.
    sums.sum16 = static_cast<std::uint16_t>(sums.sum32 & 0xFFFF);
    // zlib takes at most a uInt at a time.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = ::crc32(crc, bytes.data() + at, static_cast<uInt>(n));
        at += n;
    }
    sums.crc32 = static_cast<std::uint32_t>(crc);
    return sums;
}

std::optional<ImageChecksum> image_checksum(ImageProvider& image) {
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> bytes;
    if (image.whole_image(spare, bytes) != StoreStatus::ok) return std::nullopt;
    // The span may be longer than the chip, so only the chip's own bytes are summed.
    return checksum_of(bytes.first(std::min<std::size_t>(bytes.size(), image.size())));
}

// `digits` is a minimum width: 0xAB with 4 gives "00AB", and a wider value is not cut.
std::string hex_digits(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string checksum_line(const ImageChecksum& sums) {
    return "checksum: sum16=" + hex_digits(sums.sum16, 4) + " sum32=" + hex_digits(sums.sum32, 8) +
           " crc32=" + hex_digits(sums.crc32, 8);
}

std::optional<ExpectedSum> parse_expected_sum(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    // Counted after the prefix is gone, so "0x12AB" is a sum16 while "0x12" is refused. Eight
    // digits at most also keep the value within 32 bits.
    if (text.size() != 4 && text.size() != 8) return std::nullopt;
    ExpectedSum expected;
    expected.is_crc32 = text.size() == 8;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, expected.value, 16);
    // Parsing stops at the first character that is not hex, so "12G4" ends early and is refused.
    if (error != std::errc() || stop != end) return std::nullopt;
    return expected;
}
