#pragma once
// The map of a worn chip's unstable addresses: one JSON object a line for each, with the values
// its reads gave and how often, so a chip can be judged or its image repaired by other means.
//   {"address":4660,"values":{"92":4,"A1":1},"majority":true}
// `address` is the chip's; a chip placed in a bigger file (--split, --offset) adds
// `file_address`, where that byte lies in the file. A sound chip gives an empty file.
#include <string>

#include "files/file_layout.h"
#include "ops/read_tally.h"

// Written whole or not at all; empty, else the system's reason.
std::string write_vote_map(const std::string& path, const ReadTally& tally, ReadChoice choice,
                           const FileLayout& layout);
