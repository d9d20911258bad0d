/*
 * Models the memory cells of a chip: geometry_for_type turns a row of the type table into a
 * ChipGeometry, and the other functions work from that geometry and keep no state. Cell values are
 * compared as differences from the blank byte within the width mask, so parts that erase to
 * different values share one rule for programming and blank checks.
 */
#include "chip.h"

#include <cstring>

#include "wire/chip_types.h"

namespace promsim {

namespace {

constexpr std::uint32_t KB = 1024;

// Cells as "programmed bits": 1 where the cell differs from blank.
std::uint8_t programmed(const ChipGeometry& g, std::uint8_t v) {
    return static_cast<std::uint8_t>((v ^ g.blank) & g.width_mask);
}

}  // namespace

std::optional<ChipGeometry> geometry_for_type(std::string_view name) {
    const int row = find_type_by_name(name);
    if (row < 0) return std::nullopt;
    const ChipType& t = chip_types[static_cast<std::size_t>(row)];
    ChipGeometry g;
    g.name = std::string(t.name);
    g.size = t.size;
    g.blank = t.blank_byte;
    g.width_mask = t.nibble ? 0x0F : 0xFF;
    g.flags = t.flags;
    g.device_code = t.device_code;
    if (t.flags & CHIP_FLASH_BLOCKS) {
        g.kind = CellKind::Flash;
        const std::size_t dash = t.name.rfind('-');
        // A 't' right after the last dash puts the boot block at the top; other names get it at
        // the bottom.
        const bool top =
            dash != std::string_view::npos && dash + 1 < t.name.size() && t.name[dash + 1] == 't';
        g.blocks = boot_block_layout(t.size, top);
    } else if (t.flags & CHIP_ERASABLE) {
        // Flash parts must be erased before reprogramming; EEPROMs rewrite a byte in place.
        g.kind = t.name.starts_with("28f") ? CellKind::Flash : CellKind::Eeprom;
    }
    return g;
}

// Region 0 is the whole chip, then boot, two parameter blocks and main. At 128 KB these take 8, 4,
// 4 and 112 KB; larger chips get 16, 8, 8 and 96 KB, and what lies beyond is covered by region 0
// alone.
std::array<std::optional<Region>, ERASE_BLOCKS> boot_block_layout(std::uint32_t size, bool top) {
    const bool small = size <= 128 * KB;
    const std::uint32_t boot = small ? 8 * KB : 16 * KB;
    const std::uint32_t param = small ? 4 * KB : 8 * KB;
    const std::uint32_t main = small ? size - boot - 2 * param : 96 * KB;
    std::array<std::optional<Region>, ERASE_BLOCKS> r{};
    r[0] = Region{0, size};
    if (top) {
        const std::uint32_t b = size - boot;
        r[1] = Region{b, size};
        r[2] = Region{b - param, b};
        r[3] = Region{b - 2 * param, b - param};
        r[4] = Region{b - 2 * param - main, b - 2 * param};
    } else {
        r[1] = Region{0, boot};
        r[2] = Region{boot, boot + param};
        r[3] = Region{boot + param, boot + 2 * param};
        r[4] = Region{boot + 2 * param, boot + 2 * param + main};
    }
    return r;
}

std::vector<Region> erase_regions(const ChipGeometry& g, std::uint8_t mask) {
    if (!g.erasable() || mask == 0) return {};
    const bool has_blocks = g.blocks[0].has_value();
    // Without a block layout, a non-zero mask of whatever value erases the whole chip.
    if (mask == ERASE_WHOLE || !has_blocks) return {Region{0, g.size}};
    std::vector<Region> out;
    for (int k = 0; k < ERASE_BLOCKS; ++k)
        if (mask & (1u << k)) out.push_back(*g.blocks[static_cast<std::size_t>(k)]);
    return out;
}

CellResult program_cell(const ChipGeometry& g, std::uint8_t old, std::uint8_t data, bool refuses) {
    const auto keep = static_cast<std::uint8_t>(old & ~g.width_mask);
    const std::uint8_t want = programmed(g, data);
    const std::uint8_t have = programmed(g, old);
    CellResult r;
    std::uint8_t now = have;
    // Outside EEPROMs programming can only add programmed bits. With blank FF, writing 0F over F0
    // needs the low four bits cleared first: the cell becomes 00, needed_blank is set and taken is
    // false.
    if (g.kind != CellKind::Eeprom) r.needed_blank = (have & ~want) != 0;
    if (!refuses) now = g.kind == CellKind::Eeprom ? want : static_cast<std::uint8_t>(have | want);
    r.cell = static_cast<std::uint8_t>(keep | ((now ^ g.blank) & g.width_mask));
    r.taken = now == want;
    return r;
}

bool cell_is_blank(const ChipGeometry& g, std::uint8_t cell) {
    return programmed(g, cell) == 0;
}

std::vector<std::uint8_t> sample_image(const ChipGeometry& g) {
    std::vector<std::uint8_t> img(g.size, g.blank);
    const std::uint32_t half = g.size / 2;
    for (std::uint32_t a = 0; a < half; ++a) {
        const auto v = static_cast<std::uint8_t>(a * 7 + (a >> 8));
        // Bits outside the width mask keep their blank value, and the upper half of the image
        // stays blank.
        img[a] = static_cast<std::uint8_t>((g.blank & ~g.width_mask) | (v & g.width_mask));
    }
    static constexpr char banner[] = "PROMSIM SAMPLE IMAGE";
    if (g.width_mask == 0xFF && g.size >= sizeof banner)
        std::memcpy(img.data(), banner, sizeof banner);
    return img;
}

}  // namespace promsim
