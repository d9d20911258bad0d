#pragma once
// mivex.cfg: key=value lines read at start-up.
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// The settings the configuration can change, with their built-in defaults.
struct StartupSettings {
    std::int16_t current_type = 22;
    int port = 0;         // 0 COM1, 1 COM2
    int speed_index = 8;  // 19200 baud
    bool direct_uart = false;
    int initial_menu_item = 1;
    bool hex_display = true;
    std::string com_paths[2] = {"/dev/ttyS0", "/dev/ttyS1"};
    // verify=1: Program of the main menu reads every socket back afterwards.
    bool verify_after_program = false;
    // reads=N: how many reads of a chip the batch mode's -r and -c make (1..9).
    int reads = 1;
    // progress=1: the batch mode writes progress lines on standard error.
    bool progress_lines = false;
};

// Values as read from the file; -1 means not given.
struct ConfigValues {
    int type = -1, port = -1, cpos = -1, baud = -1, bios = -1, mode = -1, verify = -1, reads = -1,
        progress = -1;
    std::optional<std::string> com[2];
    // The last text given for each numeric key, as written ("reads" -> "x").
    std::vector<std::pair<std::string, std::string>> given;
};

ConfigValues parse_config(std::istream& in);
// Applies each value that lies in its range; others keep the built-in default. Returns a line
// for each value given that could not be used, naming what is used instead.
std::vector<std::string> apply_config(const ConfigValues& values, StartupSettings& settings);

// Looks an environment variable up; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;
const char* process_environment(const char* name);

// Where "mivex.cfg" is looked for, in order: the current directory, the user's configuration
// folder ($XDG_CONFIG_HOME/tavix, else ~/.config/tavix), the program's own directory, /etc/tavix.
std::vector<std::string> config_search_path(const std::string& program_path,
                                            const EnvironmentLookup& environment);

// Reads the first file of the search path that exists. Returns 0 after reading a file, -1 when
// none was found. `unusable` (when given) receives apply_config's lines.
int read_config(const std::string& program_path, StartupSettings& settings,
                const EnvironmentLookup& environment = process_environment,
                std::vector<std::string>* unusable = nullptr);
