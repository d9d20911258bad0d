#pragma once
// Chip geometry and the physics of one chip's cells: what programming and erasing can do.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace promsim {

enum class CellKind {
    OneTime,  // EPROM, bipolar PROM, on-chip EPROM: bits only move from blank to programmed
    Eeprom,   // byte-alterable: a write replaces the byte; also erased by the erase request
    Flash,    // bits only move to programmed; the erase request brings them back
};

struct Region {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;  // exclusive
    bool operator==(const Region&) const = default;
};

constexpr int ERASE_BLOCKS = 5;             // bits 0..4 of the erase mask
constexpr std::uint8_t ERASE_WHOLE = 0xFF;  // erase mask for the whole chip

struct ChipGeometry {
    std::string name;
    std::uint32_t size = 0;
    std::uint8_t blank = 0xFF;
    std::uint8_t width_mask = 0xFF;  // 0x0F for 4-bit chips
    std::uint8_t flags = 0;          // catalogue CHIP_* flags
    std::uint8_t device_code = 0;
    CellKind kind = CellKind::OneTime;
    // Boot-block flash: the region erased by bit k of the erase mask; empty otherwise.
    std::array<std::optional<Region>, ERASE_BLOCKS> blocks{};

    bool erasable() const { return kind != CellKind::OneTime; }
};

// Geometry of a catalogue type by name (first row of that name), or none.
std::optional<ChipGeometry> geometry_for_type(std::string_view name);

// Regions of the erase mask bits for a boot-block flash of `size` bytes, top or bottom boot.
// 128 KB parts: whole, 8 KB boot, two 4 KB parameter blocks, the 112 KB main block. Larger
// parts: whole, 16 KB boot, two 8 KB parameter blocks, the 96 KB first main block.
std::array<std::optional<Region>, ERASE_BLOCKS> boot_block_layout(std::uint32_t size, bool top);

// The regions an erase mask names on this chip (empty when it names none, or the chip is not
// erasable).
std::vector<Region> erase_regions(const ChipGeometry& g, std::uint8_t mask);

// What programming one cell did.
struct CellResult {
    std::uint8_t cell = 0;      // new contents
    bool taken = false;         // the cell now holds the data
    bool needed_blank = false;  // old contents had programmed bits where the data wants blank
};

// Programs `data` into a cell holding `old`. A chip that refuses keeps its contents.
CellResult program_cell(const ChipGeometry& g, std::uint8_t old, std::uint8_t data, bool refuses);

// True when the cell reads as blank.
bool cell_is_blank(const ChipGeometry& g, std::uint8_t cell);

// A built-in sample image: a text banner, a pattern over the first half, blank above it.
std::vector<std::uint8_t> sample_image(const ChipGeometry& g);

}  // namespace promsim
