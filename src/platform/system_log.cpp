#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr const char* TAG = "tavix";

int priority(bool failure) {
    return LOG_USER | (failure ? LOG_ERR : LOG_INFO);
}
}  // namespace

bool Syslog::send(std::string_view message, bool failure) {
    ::openlog(TAG, LOG_PID, LOG_USER);
    ::syslog(priority(failure), "%.*s", static_cast<int>(message.size()), message.data());
    ::closelog();
    return true;
}

bool DatagramSyslog::send(std::string_view message, bool failure) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The header syslog(3) writes: priority, local time stamp, tag and process id.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    char header[96];
    std::snprintf(header, sizeof header, "<%d>%s %s[%d]: ", priority(failure), stamp, TAG,
                  static_cast<int>(::getpid()));
    std::string datagram = header;
    datagram.append(message);
    const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
}
