/*
 * Builds the JSON line that describes one run and delivers it to a file or the system log.
 * record_members gathers the keys once, and both writers lay them out in the same order:
 * run_record_json for a run that has ended, run_record_signal_text for one that a signal cuts off.
 * RunLogSink::open settles the destination and holds it until write. A file descriptor serves one
 * record and is then closed, while the system log stays open until close.
 */
#include "app/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/folder_entry.h"
#include "platform/exit_signals.h"

namespace {

// Whole seconds in UTC, always with the trailing Z. The report's local_day accepts exactly this
// 20-character form, so a change here must be made there too.
std::string iso_time(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

namespace {

using json = nlohmann::ordered_json;

// An absent value becomes null rather than a missing key; an empty string that is present stays an
// empty string.
json nullable(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// The record's keys and values in their order: `head`, then status, message and seconds, then
// `middle` (the keys only some runs have), then interrupted, then `tail`.
struct Members {
    // These start as objects, not null, because inner() cuts off a pair of braces.
    json head = json::object();
    json middle = json::object();
    json tail = json::object();
};

Members record_members(const RunRecord& r) {
    // The map walks sockets by number and ordered_json keeps insertion order, so socket 2 comes
    // before socket 10.
    json sockets = json::object();
    json results = json::array();
    for (const auto& [socket, verdict] : r.sockets) {
        sockets[std::to_string(socket)] = verdict_text(verdict);
        json result = {{"socket", socket}, {"result", result_word(verdict.word)}};
        // Only this word carries a count; the other results leave the key out.
        if (result_word(verdict.word) == "differences") result["count"] = verdict.count;
        results.push_back(result);
    }
    // Stays null when the run set no type, so the key is still written.
    json params = nullptr;
    if (r.params) {
        const RunRecord::Params& p = *r.params;
        params = {{"vcc", p.vcc},
                  {"vcc1", p.vcc1},
                  {"vcc2", p.vcc2},
                  {"vpp", p.vpp},
                  {"algorithm", p.algorithm},
                  {"pulse_ms", p.pulse_ms},
                  {"max_pulses", p.max_pulses},
                  {"k", p.k},
                  {"verify_mode", p.verify_mode}};
    }
    json tags = json::object();
    for (const auto& [key, value] : r.tags) tags[key] = value;
    Members m;
    m.head = {
        {"time", iso_time(r.started)},
        {"version", TAVIX_VERSION},
        {"port", r.port},
        {"type", r.type},
        {"file", r.file.empty() ? json(nullptr) : json(r.file)},
        {"operations", r.operations},
        {"sum16", r.sums ? json(hex_digits(r.sums->sum16, 4)) : json(nullptr)},
        {"crc32", r.sums ? json(hex_digits(r.sums->crc32, 8)) : json(nullptr)},
        {"sockets", sockets},
    };
    // Tests presence, not value: a voted read that found no unstable address still writes
    // "unstable":0.
    if (r.reads) m.middle["reads"] = *r.reads;
    if (r.unstable) m.middle["unstable"] = *r.unstable;
    m.tail = {
        {"host", r.host},         {"station", nullable(r.station)},
        {"job", nullable(r.job)}, {"tags", tags},
        {"row", r.row},           {"params", params},
        {"port_id", r.port_id},   {"results", results},
        {"planned", r.planned},
    };
    return m;
}

// A file name need not be UTF-8: its odd bytes show as U+FFFD rather than losing the record.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The members of an object without its braces: "\"a\":1,\"b\":2".
std::string inner(const json& object) {
    const std::string text = dumped(object);
    // An empty object, "{}", gives an empty string, so the caller has to decide on the comma.
    return text.substr(1, text.size() - 2);
}

}  // namespace

std::string run_record_json(const RunRecord& r) {
    const Members m = record_members(r);
    json record = m.head;
    record["status"] = r.status;
    record["message"] = nullable(r.message);
    // Rounds to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    record["seconds"] = std::round(r.seconds * 1000) / 1000;
    for (const auto& [key, value] : m.middle.items()) record[key] = value;
    record["interrupted"] = nullptr;
    for (const auto& [key, value] : m.tail.items()) record[key] = value;
    return dumped(record);
}

// Pieced together as text because the exit_signals fields stand bare where numbers go. Keys and
// their order must follow run_record_json by hand: a key added there between head and tail has to
// be added here as well.
std::string run_record_signal_text(const RunRecord& r, const std::string& operation) {
    using namespace exit_signals;
    const Members m = record_members(r);
    const std::string signal(1, FIELD_SIGNAL);
    // Brings its own leading comma, so a run without these keys does not leave two commas in a
    // row.
    const std::string middle = m.middle.empty() ? std::string() : "," + inner(m.middle);
    return "{" + inner(m.head) + ",\"status\":" + FIELD_STATUS + ",\"message\":\"ended by " +
           signal + "\",\"seconds\":" + FIELD_SECONDS + middle + ",\"interrupted\":{\"signal\":\"" +
           signal +
           "\",\"operation\":" + dumped(operation.empty() ? json(nullptr) : json(operation)) +
           ",\"address\":" + FIELD_PROGRESS + "}," + inner(m.tail) + "}";
}

std::string stable_port_name(const std::string& path, const std::string& by_id_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    if (ec) return path;
    // With an error code passed, a folder that cannot be opened gives an empty range, and the
    // canonical path is returned below.
    for (const fs::directory_entry& link : fs::directory_iterator(by_id_folder, ec)) {
        std::error_code link_ec;
        // Each link has its own error code, so a dangling one is passed over and the search goes
        // on.
        if (fs::canonical(link.path(), link_ec) == device && !link_ec) return link.path().string();
    }
    return device.string();
}

namespace {

// Why a name that is no regular file takes no record; empty for one that may.
std::string refusal(const struct stat& st) {
    if (S_ISREG(st.st_mode) || is_null_device(st)) return {};
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
    return "not a regular file";
}

}  // namespace

// Drops any earlier destination first, so after a failure the sink is closed and is_open() is
// false.
std::string RunLogSink::open(const std::string& target, const std::string& syslog_socket) {
    close();
    if (target == SYSLOG_TARGET) {
        system_log_.emplace(syslog_socket);
        std::string why = system_log_->open();
        if (!why.empty()) system_log_.reset();
        return why;
    }
    FolderEntry entry;
    if (!entry.find(target)) {
        std::string why = std::strerror(entry.error());
        if (entry.detail() != nullptr) why += std::string(" (") + entry.detail() + ")";
        return why;
    }
    if (entry.existing())
        if (std::string why = refusal(*entry.existing()); !why.empty()) return why;
    // O_NONBLOCK: a FIFO put in place since the lookup is refused below, not waited on.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (entry.existing() ? 0 : O_CREAT);
    // Opens relative to the folder already looked up, so the path is not walked again. O_CREAT is
    // given only when the name was absent; an existing file removed since then fails here instead
    // of being made anew. Without O_EXCL, a file that another station creates in between is simply
    // appended to.
    const int fd = ::openat(entry.folder(), entry.name().c_str(), flags, 0666);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Kept before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return std::strerror(e);
    }
    // The same check again, now on the open descriptor, whose file can no longer be exchanged.
    std::string why = refusal(st);
    // Only the file looked at: a name swapped since the lookup is not written.
    const struct stat* looked_at = entry.existing() ? &*entry.existing() : nullptr;
    if (why.empty() && looked_at &&
        (st.st_dev != looked_at->st_dev || st.st_ino != looked_at->st_ino))
        why = std::strerror(ESTALE);
    if (!why.empty()) {
        ::close(fd);
        return why;
    }
    file_ = fd;
    return {};
}

std::string RunLogSink::write(std::string_view line, bool failure) {
    if (system_log_) return system_log_->send(line, failure);
    if (file_ < 0) return std::strerror(EBADF);
    // The line feed goes into the same buffer, so a single write carries the whole line.
    std::string text(line);
    text += '\n';
    ssize_t written = -1;
    do {
        // Retried only when a signal interrupted it before any byte was written.
        written = ::write(file_, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    const int write_errno = errno;
    const int fd = file_;
    // Cleared before closing, so neither close() nor the destructor closes the number a second
    // time. Another file record needs another open; without it write returns EBADF.
    file_ = -1;
    const bool closed = ::close(fd) == 0;
    if (written < 0) return std::strerror(write_errno);
    // The rest is not sent after a short write, since another station's line may already follow
    // the first part.
    if (static_cast<std::size_t>(written) != text.size()) return "the line was cut short";
    // Some file systems report a failed write only at close.
    if (!closed) return std::strerror(errno);
    return {};
}

// May be called repeatedly; open and the destructor both rely on that.
void RunLogSink::close() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    system_log_.reset();
}
