#pragma once
// Where a chip's image lies in a file: past an offset (a ROM linked at 0x8000), and as one of
// two or four chips side by side on a 16- or 32-bit bus, which hold every second or fourth byte.
#include <cstdint>
#include <span>
#include <vector>

struct FileLayout {
    // The file address (raw files: the position) of the first byte of the whole image.
    std::uint64_t offset = 0;
    // How many chips share the file, 1, 2 or 4, and which of them this one is.
    unsigned ways = 1;
    unsigned lane = 0;

    bool plain() const { return offset == 0 && ways == 1; }
    // The bytes of the file the chips of one bus hold together.
    std::uint64_t whole_size(std::uint32_t chip_size) const {
        return std::uint64_t{chip_size} * ways;
    }
};

// The chip's bytes out of the whole: lane, lane + ways, lane + 2 * ways, ...
template <typename T>
void take_lane(const FileLayout& layout, std::span<const T> whole, std::span<T> chip) {
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = whole[i * layout.ways + layout.lane];
}
template <typename T>
void put_lane(const FileLayout& layout, std::span<const T> chip, std::span<T> whole) {
    for (std::size_t i = 0; i < chip.size(); ++i) whole[i * layout.ways + layout.lane] = chip[i];
}

// The same for the marks of which bytes a file set.
void take_lane(const FileLayout& layout, const std::vector<bool>& whole, std::vector<bool>& chip);
