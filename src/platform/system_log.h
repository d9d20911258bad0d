#pragma once
// The system log (journald or rsyslog) at its datagram socket, one message at a time under the
// program's name, framed as syslog(3) frames it. Unlike syslog(3) it says when a message could
// not go: a record that the log never got must not pass for one it holds.
#include <string>
#include <string_view>

inline constexpr const char* SYSTEM_LOG_SOCKET = "/dev/log";

class SystemLog {
  public:
    explicit SystemLog(std::string socket_path = SYSTEM_LOG_SOCKET)
        : path_(std::move(socket_path)) {}
    ~SystemLog() { close(); }
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // Connects to the log's socket; empty, else why it cannot be reached.
    std::string open();
    // Sends `message` (connecting first when not connected); `failure` sends it as an error
    // rather than as information. Empty, else why it did not go.
    std::string send(std::string_view message, bool failure);
    void close();

    // The connected socket; -1 when not connected.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // "<PRI>Mmm dd hh:mm:ss tavix[PID]: " for a message sent now.
    static std::string header(bool failure);
    // The same with `stamp` in place of the time.
    static std::string header_text(bool failure, std::string_view stamp);
    // The priority of an information or an error of a user program.
    static int priority(bool failure);

  private:
    std::string path_;
    int fd_ = -1;
};
