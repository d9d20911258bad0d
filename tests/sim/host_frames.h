#pragma once
// The host's side of the wire, written out by hand for the device tests: request frames with
// their stuffing and checksum, and a decoder of the device's replies.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t fold_checksum(std::uint32_t sum) {
    std::uint32_t f1 = (sum >> 8) + (sum & 0xFF);
    std::uint32_t f2 = (f1 >> 8) + (f1 & 0xFF);
    return static_cast<std::uint8_t>((256 - f2) & 0xFF);
}

inline Bytes request(std::uint8_t command, const Bytes& payload) {
    Bytes f;
    f.reserve(2 * payload.size() + 4);
    f.push_back(0x03);
    f.push_back(command);
    std::uint32_t sum = 0x03 + command;
    for (std::uint8_t b : payload) {
        f.push_back(b);
        if (b == 0x03) f.push_back(b);
        sum += b;
    }
    const std::uint8_t c = fold_checksum(sum);
    f.push_back(c);
    if (c == 0x03) f.push_back(c);
    return f;
}

inline Bytes set_address(std::uint32_t a) {
    return request(0x02, {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                          static_cast<std::uint8_t>(a >> 16)});
}
inline Bytes read_block(unsigned n, std::uint8_t socket) {
    return request(0x08, {static_cast<std::uint8_t>(n & 0xFF), socket});
}
inline Bytes write_block(const Bytes& data) {
    Bytes p(1 + data.size());
    p[0] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), p.begin() + 1);
    return request(0x10, p);
}
inline Bytes set_type() {
    return request(0x01, {11, 0x03, 1, 0, 2, 15, 0x40, 0x9C, 25, 2, 0, 0});
}
inline Bytes blank_check() {
    return request(0x20, {});
}
inline Bytes identify(std::uint8_t n) {
    return request(0x40, {n});
}

// A reply as the host reads it: the acknowledge code, then a data reply of n bytes.
struct Decoded {
    int ack = -1;
    std::optional<Bytes> data;  // set when an 'I' reply of n bytes with a good checksum followed
    bool checksum_ok = false;
    std::size_t skipped = 0;  // bytes before the first start byte
};

inline Decoded decode(const Bytes& wire, std::size_t n) {
    Decoded d;
    std::size_t i = 0;
    while (i < wire.size() && wire[i] != 0x03) ++i, ++d.skipped;
    while (i < wire.size() && wire[i] == 0x03) ++i;
    if (i >= wire.size()) return d;
    d.ack = wire[i++];
    if (i + 1 >= wire.size() || wire[i] != 0x03 || wire[i + 1] != 0x49) return d;
    i += 2;
    Bytes data;
    std::uint32_t sum = 0x03 + 0x49;
    for (std::size_t j = 0; j <= n; ++j) {
        if (i >= wire.size()) return d;
        std::uint8_t b = wire[i++];
        if (b == 0x03) {
            if (i >= wire.size() || wire[i] != 0x03) return d;
            ++i;
        }
        if (j < n) {
            data.push_back(b);
            sum += b;
        } else {
            d.checksum_ok = fold_checksum(sum) == b;
        }
    }
    if (i != wire.size()) return d;  // trailing bytes: not the reply we expected
    if (d.checksum_ok) d.data = data;
    return d;
}
