#include "app/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "app/batch_params.h"
#include "files/fd_io.h"

namespace {

// A job is a page of settings; anything far larger is not one, and must not be read whole.
constexpr std::size_t JOB_FILE_MAX = 64 * 1024;
constexpr std::size_t JOB_LINE_MAX = 4 * 1024;

// The text with control bytes written as \xNN, so that a reason echoing a file's bytes cannot
// steer the terminal.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out.push_back(c);
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

// What a file of this mode is when it is not a regular file; nullptr for a regular one.
const char* not_regular(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The whole text of a job file into `text`; empty on success, else why it was not read.
std::string job_file_text(const std::string& path, std::string& text) {
    const auto refusal = [&](const char* kind) { return path + ": " + kind + ", not a job file"; };
    const std::string too_large =
        path + ": larger than " + std::to_string(JOB_FILE_MAX / 1024) + " KiB, not a job file";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (const char* kind = not_regular(st.st_mode)) return refusal(kind);
    if (static_cast<std::uintmax_t>(st.st_size) > JOB_FILE_MAX) return too_large;
    // Without O_NONBLOCK, a FIFO put in its place since would hold the open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return path + ": " + std::strerror(errno);
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = path + ": " + std::strerror(errno);
    } else if (const char* kind = not_regular(st.st_mode)) {
        why = refusal(kind);
    } else {
        bytes.resize(JOB_FILE_MAX + 1);  // one more, to see a file that grew past the limit
        const long n = read_fully(fd, bytes);
        if (n < 0)
            why = path + ": " + std::strerror(errno);
        else if (static_cast<std::size_t>(n) > JOB_FILE_MAX)
            why = too_large;
        else
            text.assign(bytes.begin(), bytes.begin() + n);
    }
    ::close(fd);
    return why;
}

std::string trim(std::string_view text) {
    // The carriage return counts as blank because the file is opened in binary mode, where lines
    // ending in CR LF keep their CR after getline.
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
        const std::string at = name + " line " + std::to_string(number) + ": ";
        if (line.size() > JOB_LINE_MAX)
            return printable(at + "longer than " + std::to_string(JOB_LINE_MAX) + " bytes");
        // A name or value cut at a NUL would quietly mean something else.
        if (line.find('\0') != std::string::npos) return printable(at + "a NUL byte (\\x00)");
        const std::string content = trim(line);
        if (content.empty() || content.starts_with('#')) continue;
        const std::size_t eq = content.find('=');
        const std::string key = lowered(trim(std::string_view(content).substr(0, eq)));
        const bool given = eq != std::string::npos;
        if (!given && content.find_first_of(" \t") != std::string::npos)
            return printable(at + "not key=value");
        const std::string value = given ? trim(std::string_view(content).substr(eq + 1)) : "";
        const std::string why = take_line(key, value, given, r);
        if (!why.empty()) return printable(at + why);
    }
    return {};
}

std::string read_job_file(const std::string& path, BatchRequest& r) {
    std::string text;
    if (const std::string why = job_file_text(path, text); !why.empty()) return printable(why);
    std::string why = read_job_text(path, text, r);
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
