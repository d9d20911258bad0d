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
    // What a line needs to tell its stations, jobs and chips apart.
    std::string host;
    std::optional<std::string> station;
    std::optional<std::string> job;  // the job file's path
    std::map<std::string, std::string> tags;
    int row = 0;  // the catalogue row the run used
    // What was sent: volts, the algorithm by name, the pulse width in ms, and so on; empty
    // when the run set no type.
    struct Params {
        double vcc = 0, vcc1 = 0, vcc2 = 0, vpp = 0;
        std::string algorithm;
        double pulse_ms = 0;
        int max_pulses = 0, k = 0, verify_mode = 0;
    };
    std::optional<Params> params;
    std::string port_id;  // the device's stable name
    // The operations asked for, in their order; `operations` are those run.
    std::vector<std::string> planned;
};

// The record as one line of JSON, without the line feed.
std::string run_record_json(const RunRecord& record);
// The record of a run that a signal ends while `operation` (none: empty) runs, with the fields
// of exit_signals in place of its status, message, seconds, signal and confirmed address.
std::string run_record_signal_text(const RunRecord& record, const std::string& operation);

// The name a line knows a serial device by: its /dev/serial/by-id link where one points to it,
// else its canonical path (the path as given when it cannot be resolved).
std::string stable_port_name(const std::string& path,
                             const std::string& by_id_folder = "/dev/serial/by-id");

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
    // The descriptor a record goes through, and whether it is the system log's socket.
    int fd() const { return system_log_ ? system_log_->fd() : file_; }
    bool to_system_log() const { return system_log_.has_value(); }
    // Appends `line` and a line feed with one write (so the lines of stations sharing the file
    // never mix), or sends it, as an error when `failure`; empty, else why it did not go.
    std::string write(std::string_view line, bool failure);
    void close();

  private:
    int file_ = -1;
    std::optional<SystemLog> system_log_;
};
