#pragma once
// The simulator's command line.
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "firmware.h"

namespace promsim {

struct SocketSpec {
    enum class Kind { Empty, Blank, Pattern, File };
    Kind kind = Kind::Empty;
    std::string path;  // Kind::File
};

// A worn cell: socket K's chip reads differently at this address on every read, or with a bias,
// right with that probability and otherwise wrong in one bit.
struct WeakCellSpec {
    int socket = 0;
    std::uint32_t address = 0;
    std::optional<double> bias;
    bool operator==(const WeakCellSpec&) const = default;
};

struct Options {
    std::string type = "2764";
    // Sockets named on the command line; with none named, the master holds a blank chip.
    std::array<std::optional<SocketSpec>, SOCKET_COUNT> sockets{};
    std::optional<std::string> ident;
    std::string link_path;
    std::string tty_path;
    int baud = 19200;  // of a served tty
    bool pace = false;
    std::chrono::microseconds delay{0};
    std::chrono::microseconds late{0};  // paced bytes are handed over up to this late
    FaultConfig faults;
    std::vector<int> never_take;
    std::vector<int> stuck_bit;
    std::vector<WeakCellSpec> weak_cells;
    std::vector<int> flag_empty;
    std::string save_dir;
    std::string log_path;
    bool exit_on_eof = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions parse_options(std::span<const std::string_view> args);
std::string help_text();
// The name and version, the copyright and the licence, as GNU programs print them.
std::string version_text();

}  // namespace promsim
