#pragma once
// The record of one batch run, one JSON object a line, for a production line's log: appended
// to a file that several stations may share, or sent to the system log.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/socket_verdict.h"
#include "ops/image_checksum.h"
#include "platform/system_log.h"

struct RunRecord {
    std::chrono::system_clock::time_point started;
    std::string port;  // the device path
    std::string type;  // the catalogue name
    std::string file;  // empty: none
    std::vector<std::string> operations;
    std::optional<ImageChecksum> sums;
    // Socket number to its verdict: the last operation's for each socket, as the last
    // operation decides the status (a compare before programming only tells).
    std::map<int, SocketVerdict> sockets;
    int status = 0;
    std::optional<std::string> message;  // UTF-8
    double seconds = 0;
    // A voted read: how many reads were made and how many addresses were unstable.
    std::optional<int> reads;
    std::optional<std::uint32_t> unstable;
};

// The record as one line of JSON, without the line feed.
std::string run_record_json(const RunRecord& record);

// "syslog", or a file to append to.
inline constexpr std::string_view SYSLOG_TARGET = "syslog";

// Where the records go: a file, opened before the run sends anything, as saves open theirs
// (through its folder, a link only as the protected-link rule allows, a regular file or the
// null device, created 0666 under the umask), or the system log.
class RunLogSink {
  public:
    RunLogSink() = default;
    ~RunLogSink() { close(); }
    RunLogSink(const RunLogSink&) = delete;
    RunLogSink& operator=(const RunLogSink&) = delete;

    // SYSLOG_TARGET (the system log at `syslog_socket`) or a file's path; empty, else why it
    // cannot take a record. Never waits for a reader or a device.
    std::string open(const std::string& target, const std::string& syslog_socket);
    bool is_open() const { return file_ >= 0 || system_log_; }
    // Appends `line` and a line feed with one write (so the lines of stations sharing the file
    // never mix), or sends it, as an error when `failure`; empty, else why it did not go.
    std::string write(std::string_view line, bool failure);
    void close();

  private:
    int file_ = -1;
    std::optional<SystemLog> system_log_;
};
