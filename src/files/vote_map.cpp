/*
 * Turns a read tally's unstable cells into lines of JSON text and writes them through an atomic
 * output. Each visited cell is appended to one string, which is handed on and emptied whenever it
 * reaches the flush size, so memory stays bounded. Nothing counts as written until the commit at
 * the end.
 */
#include "files/vote_map.h"

#include <cstdio>
#include <span>

#include "files/atomic_output.h"

namespace {

// Lines go out in pieces of about this size, however many addresses the map holds.
constexpr std::size_t FLUSH_BYTES = 65536;

void append_cell(std::string& text, const UnstableCell& cell, const FileLayout& layout) {
    char piece[64];
    std::snprintf(piece, sizeof piece, "{\"address\":%lu",
                  static_cast<unsigned long>(cell.address));
    text += piece;
    if (!layout.plain()) {
        // Widened before the multiplication so the product is formed in 64 bits. With offset 16, 2
        // ways and lane 1, chip address 3 lies at 16 + 3 * 2 + 1 = 23.
        const std::uint64_t in_file =
            layout.offset + std::uint64_t{cell.address} * layout.ways + layout.lane;
        std::snprintf(piece, sizeof piece, ",\"file_address\":%llu",
                      static_cast<unsigned long long>(in_file));
        text += piece;
    }
    text += ",\"values\":{";
    for (std::size_t i = 0; i < cell.values.size(); ++i) {
        std::snprintf(piece, sizeof piece, "%s\"%02X\":%d", i == 0 ? "" : ",", cell.values[i].value,
                      cell.values[i].count);
        text += piece;
    }
    text += cell.majority ? "},\"majority\":true}\n" : "},\"majority\":false}\n";
}

}  // namespace

std::string write_vote_map(const std::string& path, const ReadTally& tally, ReadChoice choice,
                           const FileLayout& layout) {
    AtomicOutput out;
    if (!out.open(path)) return out.reason();
    std::string text;
    // A failed write is kept, and the commit then refuses.
    auto flush = [&] {
        out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        text.clear();
    };
    tally.for_each_unstable(choice, [&](const UnstableCell& cell) {
        append_cell(text, cell, layout);
        if (text.size() >= FLUSH_BYTES) flush();
    });
    // Sends the remainder below the flush size; it must precede the commit.
    flush();
    if (!out.commit()) return out.reason();
    return {};
}
