/*
 * Frames a message with priority, local time and process ID, and sends it as one datagram to a
 * Unix socket. Sending goes through open(), which connects when needed and keeps the descriptor in
 * fd_ until close(). Failures come back as text, success as an empty string.
 */
#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// A log daemon that stops reading must not hold the run up for ever.
constexpr int SEND_TIMEOUT_SECONDS = 5;

}  // namespace

// LOG_USER is 8, so an error gives 8 | 3 = 11 and information 8 | 6 = 14.
int SystemLog::priority(bool failure) {
    return LOG_USER | (failure ? LOG_ERR : LOG_INFO);
}

std::string SystemLog::header(bool failure) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    return header_text(failure, stamp);
}

std::string SystemLog::header_text(bool failure, std::string_view stamp) {
    return "<" + std::to_string(priority(failure)) + ">" + std::string(stamp) + " tavix[" +
           std::to_string(::getpid()) + "]: ";
}

std::string SystemLog::open() {
    if (fd_ >= 0) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too: the terminating NUL copied below needs a byte.
    if (path_.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    const timeval limit{SEND_TIMEOUT_SECONDS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        return path_ + ": " + std::strerror(e);
    }
    // Set only once connected, so after a failed attempt the next send tries again.
    fd_ = fd;
    return {};
}

std::string SystemLog::send(std::string_view message, bool failure) {
    if (std::string why = open(); !why.empty()) return why;
    std::string datagram = header(failure);
    datagram.append(message);
    ssize_t sent = -1;
    // Only an interrupted call is repeated; the send time-out ends the loop as a failure.
    do {
        sent = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return path_ + ": " + std::strerror(errno);
    if (static_cast<std::size_t>(sent) != datagram.size()) return "the record was cut short";
    return {};
}

void SystemLog::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
