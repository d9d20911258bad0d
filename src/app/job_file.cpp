#include "app/job_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/batch_params.h"

namespace {

std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Keys that steer the command line itself have no place in a job.
bool job_may_set(std::string_view key) {
    return key != "job" && key != "help" && key != "version";
}

// Empty when the line was taken, else why not. A key alone (`given` false) is a flag set on.
std::string take_line(const std::string& key, const std::string& value, bool given,
                      BatchRequest& r) {
    if (key == "type") {
        BatchRequest typed;
        if (!given || value.empty()) return "type needs a value: a chip type name or a row number";
        if (!parse_batch_request_into({"-s:" + value}, typed).empty() || !typed.type)
            return "type " + value + ": " + type_refusal(value);
        r.type = typed.type;
        return {};
    }
    if (key == "file") {
        if (value.empty()) return "file needs a name";
        r.file = value;
        return {};
    }
    const std::string name = "--" + key;
    const LongOptionKind kind = job_may_set(key) ? long_option_kind(name) : LongOptionKind::unknown;
    if (kind == LongOptionKind::unknown) return "unknown key " + key;
    if (kind == LongOptionKind::flag && given && value != "1" && value != "0")
        return key + "=" + value + ": 1 or 0";
    std::string why = set_long_option(r, name, value, given);
    if (why.empty() && kind == LongOptionKind::value) why = check_option_value(name, value);
    // The line of the command-line option, without its prefix.
    if (why.starts_with("TAVIX : ")) why.erase(0, 8);
    return why;
}

}  // namespace

std::string read_job_text(const std::string& name, const std::string& text, BatchRequest& r) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string content = trim(line);
        if (content.empty() || content.starts_with('#')) continue;
        const std::size_t eq = content.find('=');
        const std::string key = lowered(trim(std::string_view(content).substr(0, eq)));
        const bool given = eq != std::string::npos;
        if (!given && content.find_first_of(" \t") != std::string::npos)
            return name + " line " + std::to_string(number) + ": not key=value";
        const std::string value = given ? trim(std::string_view(content).substr(eq + 1)) : "";
        const std::string why = take_line(key, value, given, r);
        if (!why.empty()) return name + " line " + std::to_string(number) + ": " + why;
    }
    return {};
}

std::string read_job_file(const std::string& path, BatchRequest& r) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": " + std::strerror(errno);
    std::stringstream text;
    text << in.rdbuf();
    std::string why = read_job_text(path, text.str(), r);
    // A job names its files where it lies, so that it can be run from any folder.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    auto beside_job = [&](std::string& name) {
        if (!name.empty() && !folder.empty() && std::filesystem::path(name).is_relative())
            name = (folder / name).string();
    };
    beside_job(r.file);
    beside_job(r.vote_map);
    if (r.log != "syslog") beside_job(r.log);
    return why;
}
