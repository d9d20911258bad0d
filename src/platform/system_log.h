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
