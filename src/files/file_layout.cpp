/*
 * Gathers one chip's marks from the interleaved whole; positions past the end of `whole` count as
 * unset.
 */
#include "files/file_layout.h"

void take_lane(const FileLayout& layout, const std::vector<bool>& whole, std::vector<bool>& chip) {
    for (std::size_t i = 0; i < chip.size(); ++i) {
        const std::size_t at = i * layout.ways + layout.lane;
        chip[i] = at < whole.size() && whole[at];
    }
}
