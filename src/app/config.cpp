#include "app/config.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "wire/chip_types.h"

namespace {

constexpr std::size_t PIECE = 79;  // the file is read in pieces of at most 79 characters

// Leading optional sign and digits; text after them is ignored. None when no digit follows.
std::optional<int> leading_number(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // A sign alone, as in "-", counts as no number. The cast matters because isdigit is undefined
    // for negative char values.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (v < 1'000'000'000) v = v * 10 + (text[i] - '0');
    return static_cast<int>(negative ? -v : v);
}

// Text without a number leaves the setting as it was, so "port=1" followed by "port=x" still gives
// 1, while a later readable number replaces an earlier one.
void read_number(const std::string& value, int& setting) {
    if (auto n = leading_number(value)) setting = *n;
}

// The keys that take a number, where it goes, and whether its text is kept for the warning
// about a value that cannot be used.
struct NumberKey {
    std::string_view key;
    int ConfigValues::*field;
    bool kept;
};
constexpr NumberKey NUMBER_KEYS[] = {
    {"port", &ConfigValues::port, true},   {"cpos", &ConfigValues::cpos, true},
    {"baud", &ConfigValues::baud, true},   {"bios", &ConfigValues::bios, true},
    {"mode", &ConfigValues::mode, true},   {"verify", &ConfigValues::verify, true},
    {"reads", &ConfigValues::reads, true}, {"progress", &ConfigValues::progress, false},
};

// The value after "=" up to the first blank; empty without "=".
std::string value_after(const std::string& text, std::size_t eq) {
    if (eq == std::string::npos) return std::string();
    std::size_t start = eq + 1;
    std::size_t stop = text.find_first_of(" \t", start);
    return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

void keep_given(ConfigValues& v, const std::string& key, std::string text) {
    std::erase_if(v.given, [&](const auto& g) { return g.first == key; });
    v.given.emplace_back(key, std::move(text));
}

void parse_line(std::string raw, ConfigValues& v) {
    std::size_t end = raw.find_first_of("\r\n");
    if (end != std::string::npos) raw.resize(end);
    std::string line = raw;
    for (char& c : line)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    std::string value = value_after(line, eq);
    if (key == "type") {
        keep_given(v, key, value_after(raw, eq));
        int row = find_type_by_name(value);
        if (row < 0) row = leading_number(value).value_or(-1);
        v.type = row;
        return;
    }
    for (const NumberKey& k : NUMBER_KEYS) {
        if (key != k.key) continue;
        if (k.kept) keep_given(v, key, value_after(raw, eq));
        read_number(value, v.*k.field);
        return;
    }
    if (key == "com1" || key == "com2") {
        std::string path = value_after(raw, eq);  // device paths keep their case
        if (!path.empty()) v.com[key[3] - '1'] = path;
    }
}

// The device path keys are ours, not the old file's: their values are read whole, however long.
bool is_device_path_line(const std::string& line) {
    // The length test must come first, since the checks below index up to line[4].
    if (line.size() < 5 || line[4] != '=') return false;
    const auto lower = [&](std::size_t i) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    };
    return lower(0) == 'c' && lower(1) == 'o' && lower(2) == 'm' &&
           (line[3] == '1' || line[3] == '2');
}

// What a key allows, and what the settings hold for it, in the file's own terms.
struct KeyUse {
    const char* allowed;
    std::string used;
};

std::optional<KeyUse> key_use(const std::string& key, const StartupSettings& s) {
    static constexpr int BAUDS[] = {0, 0, 0, 0, 0, 0, 4800, 9600, 19200, 38400, 57600};
    if (key == "type")
        return KeyUse{"a chip type's name or row 0 to 101",
                      std::string(chip_types[static_cast<std::size_t>(s.current_type)].name)};
    if (key == "port") return KeyUse{"0 or 1", std::to_string(s.port)};
    if (key == "cpos") return KeyUse{"-10 to 10", std::to_string(s.initial_menu_item)};
    if (key == "baud")
        return KeyUse{"4800, 9600, 19200 or 57600",
                      std::to_string(BAUDS[static_cast<std::size_t>(s.speed_index)])};
    if (key == "bios") return KeyUse{"0 or 1", s.direct_uart ? "0" : "1"};
    if (key == "mode") return KeyUse{"0 or 1", s.hex_display ? "1" : "0"};
    if (key == "verify") return KeyUse{"0 or 1", s.verify_after_program ? "1" : "0"};
    if (key == "reads") return KeyUse{"1 to 9", std::to_string(s.reads)};
    return std::nullopt;
}

// Whether the value read for `key` was taken into the settings.
bool value_usable(const std::string& key, const std::string& text, const ConfigValues& v) {
    // A value without a number reads as no value at all, which cpos takes for -1.
    if (key != "type" && !leading_number(text)) return false;
    if (key == "type") return v.type >= 0 && v.type < CHIP_TYPE_COUNT;
    if (key == "port") return v.port == 0 || v.port == 1;
    if (key == "cpos") return v.cpos >= -10 && v.cpos <= 10;
    if (key == "baud")
        return v.baud == 4800 || v.baud == 9600 || v.baud == 19200 || v.baud == 57600;
    if (key == "bios") return v.bios == 0 || v.bios == 1;
    if (key == "mode") return v.mode == 0 || v.mode == 1;
    if (key == "verify") return v.verify == 0 || v.verify == 1;
    return v.reads >= 1 && v.reads <= 9;
}

std::vector<std::string> unusable_values(const ConfigValues& v, const StartupSettings& s) {
    std::vector<std::string> lines;
    for (const auto& [key, text] : v.given) {
        const std::optional<KeyUse> use = key_use(key, s);
        if (!use || value_usable(key, text, v)) continue;
        lines.push_back("mivex.cfg: " + key + "=" + text + " cannot be used (" + use->allowed +
                        "); " + key + "=" + use->used + " is used instead");
    }
    return lines;
}

}  // namespace

ConfigValues parse_config(std::istream& in) {
    ConfigValues v;
    std::string line;
    while (std::getline(in, line)) {
        if (!in.eof()) line.push_back('\n');
        if (is_device_path_line(line)) {
            parse_line(line, v);
            continue;
        }
        // Each piece is parsed as a line of its own: "port=1" starting at character 80 of a long
        // line takes effect, while a key cut by the boundary is not recognised.
        for (std::size_t at = 0; at < line.size(); at += PIECE)
            parse_line(line.substr(at, PIECE), v);
    }
    return v;
}

std::vector<std::string> apply_config(const ConfigValues& v, StartupSettings& s) {
    if (v.type >= 0 && v.type < CHIP_TYPE_COUNT) s.current_type = static_cast<std::int16_t>(v.type);
    if (v.port == 0 || v.port == 1) s.port = v.port;
    if (v.cpos >= -10 && v.cpos <= 10) s.initial_menu_item = v.cpos == 0 ? 1 : v.cpos;
    switch (v.baud) {
        case 4800:
            s.speed_index = 6;
            break;
        case 9600:
            s.speed_index = 7;
            break;
        case 19200:
            s.speed_index = 8;
            break;
        case 57600:
            s.speed_index = 10;
            break;
        default:
            break;
    }
    if (v.bios == 0 || v.bios == 1) s.direct_uart = v.bios == 0;
    if (v.mode == 0 || v.mode == 1) s.hex_display = v.mode == 1;
    if (v.verify == 0 || v.verify == 1) s.verify_after_program = v.verify == 1;
    if (v.reads >= 1 && v.reads <= 9) s.reads = v.reads;
    if (v.progress == 0 || v.progress == 1) s.progress_lines = v.progress == 1;
    for (int i = 0; i < 2; ++i)
        if (v.com[i]) s.com_paths[i] = *v.com[i];
    return unusable_values(v, s);
}

const char* process_environment(const char* name) {
    return std::getenv(name);
}

std::vector<std::string> config_search_path(const std::string& program_path,
                                            const EnvironmentLookup& environment) {
    std::vector<std::string> places{"mivex.cfg"};
    // A relative or empty XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* xdg = environment("XDG_CONFIG_HOME");
    const char* home = environment("HOME");
    // At most one user folder is listed: with an absolute XDG_CONFIG_HOME, the one under HOME is
    // not tried even if the first holds no file.
    if (xdg != nullptr && xdg[0] == '/')
        places.push_back(std::string(xdg) + "/tavix/mivex.cfg");
    else if (home != nullptr && home[0] != '\0')
        places.push_back(std::string(home) + "/.config/tavix/mivex.cfg");
    std::size_t slash = program_path.find_last_of('/');
    // The slash is kept, so "/opt/bin/tavix" gives "/opt/bin/mivex.cfg". Without a slash this
    // repeats the first place.
    places.push_back(slash == std::string::npos ? std::string("mivex.cfg")
                                                : program_path.substr(0, slash + 1) + "mivex.cfg");
    places.push_back("/etc/tavix/mivex.cfg");
    return places;
}

int read_config(const std::string& program_path, StartupSettings& settings,
                const EnvironmentLookup& environment, std::vector<std::string>* unusable) {
    // A directory of that name opens on Linux but holds no settings: it counts as no file.
    for (const std::string& place : config_search_path(program_path, environment)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(place, ec)) continue;
        std::ifstream file(place, std::ios::binary);
        if (!file.is_open()) continue;
        std::vector<std::string> lines = apply_config(parse_config(file), settings);
        if (unusable) *unusable = std::move(lines);
        return 0;
    }
    return -1;
}
