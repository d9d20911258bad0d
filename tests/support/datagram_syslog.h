#pragma once
// A system log at a socket of the test's choosing: the datagram syslog(3) would send to
// /dev/log (priority, time stamp, tag and process id before the message), sent to `path`.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/system_log.h"

class DatagramSyslog final : public SystemLog {
  public:
    explicit DatagramSyslog(std::string path) : path_(std::move(path)) {}

    bool send(std::string_view message, bool failure) override {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        char header[96];
        // LOG_USER with LOG_ERR or LOG_INFO.
        std::snprintf(header, sizeof header, "<%d>%s tavix[%d]: ", failure ? 11 : 14, stamp,
                      static_cast<int>(::getpid()));
        std::string datagram = header;
        datagram.append(message);
        const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        return sent == static_cast<ssize_t>(datagram.size());
    }

  private:
    std::string path_;
};
