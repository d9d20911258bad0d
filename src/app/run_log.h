#pragma once
// The record of one batch run, one JSON object a line, for a production line's log: appended
// to a file that several stations may share, or sent to the system log.
#include <chrono>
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
};

// The record as one line of JSON, without the line feed.
std::string run_record_json(const RunRecord& record);

// "syslog", or a file to append to.
inline constexpr std::string_view SYSLOG_TARGET = "syslog";

// Appends `line` and a line feed with one write on the file opened for appending (created when
// missing), so the lines of stations sharing the file never mix; empty, else why it failed.
std::string append_log_line(const std::string& path, std::string_view line);
