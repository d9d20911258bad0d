#pragma once
// The system log (journald or rsyslog), one message at a time under the program's name.
#include <string>
#include <string_view>

class SystemLog {
  public:
    virtual ~SystemLog() = default;
    // `failure` sends it as an error rather than as information; false when it could not go.
    virtual bool send(std::string_view message, bool failure) = 0;
};

// Through syslog(3), tagged "tavix".
class Syslog final : public SystemLog {
  public:
    bool send(std::string_view message, bool failure) override;
};

// Straight to a datagram socket that reads the system log's format, as syslog(3) sends to
// /dev/log: for a log daemon listening somewhere else.
class DatagramSyslog final : public SystemLog {
  public:
    explicit DatagramSyslog(std::string socket_path) : path_(std::move(socket_path)) {}
    bool send(std::string_view message, bool failure) override;

  private:
    std::string path_;
};
