#pragma once
// mivex.cfg: key=value lines read at start-up.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

// The settings the configuration can change, with their built-in defaults.
struct StartupSettings {
    std::int16_t current_type = 22;
    int port = 0;         // 0 COM1, 1 COM2
    int speed_index = 8;  // 19200 baud
    bool direct_uart = false;
    int initial_menu_item = 1;
    bool hex_display = true;
    std::string com_paths[2] = {"/dev/ttyS0", "/dev/ttyS1"};
};

// Values as read from the file; -1 means not given.
struct ConfigValues {
    int type = -1, port = -1, cpos = -1, baud = -1, bios = -1, mode = -1;
    std::optional<std::string> com[2];
};

ConfigValues parse_config(std::istream& in);
// Applies each value that lies in its range; others keep the built-in default.
void apply_config(const ConfigValues& values, StartupSettings& settings);

// Reads "mivex.cfg" from the current directory, else from the program's own directory.
// Returns 0 after reading a file, -1 when none was found.
int read_config(const std::string& program_path, StartupSettings& settings);
