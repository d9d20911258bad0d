#pragma once
// The smallest host that makes the exchanges of a whole read or program of the master socket:
// set-type, set-address, then the blocks, each request written at once and its answer taken in
// as its bytes arrive. No retries, no time-outs beyond a second, no checksum check: the wall
// time it takes over a line is the floor under the program's own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct FloorRun {
    bool ok = false;
    std::string error;
    double wall_s = 0;
};

// Opens the tty at `path` at 8N2 and `baud`, and reads `size` bytes in blocks of 256.
FloorRun floor_read(const std::string& path, int baud, std::size_t size);
// The same, programming `image` in blocks of 64; blocks of all `blank` are skipped and the
// block after them is addressed, as the program does.
FloorRun floor_program(const std::string& path, int baud, std::span<const std::uint8_t> image,
                       std::uint8_t blank);
