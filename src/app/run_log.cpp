#include "app/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

namespace {

std::string iso_time(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

std::string run_record_json(const RunRecord& r) {
    using json = nlohmann::ordered_json;
    json sockets = json::object();
    for (const auto& [socket, verdict] : r.sockets)
        sockets[std::to_string(socket)] = verdict_text(verdict);
    const json record = {
        {"time", iso_time(r.started)},
        {"version", TAVIX_VERSION},
        {"port", r.port},
        {"type", r.type},
        {"file", r.file.empty() ? json(nullptr) : json(r.file)},
        {"operations", r.operations},
        {"sum16", r.sums ? json(hex_digits(r.sums->sum16, 4)) : json(nullptr)},
        {"crc32", r.sums ? json(hex_digits(r.sums->crc32, 8)) : json(nullptr)},
        {"sockets", sockets},
        {"status", r.status},
        {"message", r.message ? json(*r.message) : json(nullptr)},
        {"seconds", std::round(r.seconds * 1000) / 1000},
    };
    // A file name need not be UTF-8: its odd bytes show as U+FFFD rather than losing the record.
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string append_log_line(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    std::string text(line);
    text += '\n';
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (written < 0) return std::strerror(write_errno);
    if (static_cast<std::size_t>(written) != text.size()) return "the line was cut short";
    if (!closed) return std::strerror(errno);
    return {};
}
