#include "platform/serial_termios.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool speed_code(int baud, speed_t& code) {
    switch (baud) {
        case 4800:
            code = B4800;
            return true;
        case 9600:
            code = B9600;
            return true;
        case 19200:
            code = B19200;
            return true;
        case 38400:
            code = B38400;
            return true;
        case 57600:
            code = B57600;
            return true;
        default:
            return false;
    }
}

std::string reason(int err) {
    return std::strerror(err);
}

timespec to_timespec(std::chrono::nanoseconds d) {
    if (d.count() < 0) d = std::chrono::nanoseconds(0);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return ts;
}

// Waits for `events` on fd until the deadline (none: for ever); returns the revents, 0 on time-out.
short wait_for(int fd, short events, const Clock::time_point* deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        timespec ts{};
        timespec* tsp = nullptr;
        if (deadline) {
            auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) return 0;
            ts = to_timespec(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            tsp = &ts;
        }
        int r = ppoll(&p, 1, tsp, nullptr);
        if (r > 0) return p.revents;
        if (r == 0) {
            if (deadline) return 0;
            continue;
        }
        if (errno != EINTR) return POLLERR;
    }
}

// USB serial adapters hold received bytes back for their latency timer (16 ms on common chips)
// unless told otherwise, and every exchange waits for an answer. Ports without the setting
// (a pty, most on-board UARTs) refuse the request; they have no such delay to lose.
void ask_for_low_latency(int fd) {
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
    constexpr int low_latency = ASYNC_LOW_LATENCY;
    if ((ss.flags & low_latency) != 0) return;
    ss.flags |= low_latency;
    ioctl(fd, TIOCSSERIAL, &ss);
}

}  // namespace

TermiosLine::Opened TermiosLine::open(const std::string& path, int baud) {
    speed_t code{};
    if (!speed_code(baud, code)) return {nullptr, reason(EINVAL)};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {nullptr, reason(errno)};
    auto fail = [fd](int err) {
        ::close(fd);
        return Opened{nullptr, reason(err)};
    };
    // TIOCEXCL does not stop a privileged opener; the lock stops a second instance of us.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (!isatty(fd)) return fail(ENOTTY);
    if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return fail(errno);
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_iflag |= IGNBRK;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
    tcflush(fd, TCIOFLUSH);
    ask_for_low_latency(fd);
    // Waits for a reply are timed to its line time; the default slack of 50 us (a quarter of a
    // byte at 57600) would be added to every exchange.
    prctl(PR_SET_TIMERSLACK, 1UL);
    return {std::unique_ptr<TermiosLine>(new TermiosLine(fd, baud)), {}};
}

TermiosLine::~TermiosLine() {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

std::string TermiosLine::set_speed(int baud) {
    speed_t code{};
    if (!speed_code(baud, code)) return reason(EINVAL);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return reason(errno);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return reason(errno);
    baud_ = baud;
    return {};
}

bool TermiosLine::hung_up() {
    pollfd p{fd_, 0, 0};  // hang-ups and errors are reported whatever is asked for
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

TermiosLine::Clock::duration TermiosLine::byte_time() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(11'000'000'000LL) /
                                                       baud_);
}

TermiosLine::Fill TermiosLine::fill() {
    if (head_ == tail_) {
        head_ = tail_ = 0;
    } else if (tail_ == sizeof buf_) {
        std::memmove(buf_, buf_ + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    // The kernel had nothing a moment ago: asking again before a byte could have come through
    // the line costs a system call for nothing.
    if (head_ == tail_ && Clock::now() < quiet_until_) return Fill::Empty;
    for (;;) {
        if (tail_ == sizeof buf_) return Fill::Data;
        const std::size_t room = sizeof buf_ - tail_;
        ssize_t n = ::read(fd_, buf_ + tail_, room);
        if (n > 0) {
            tail_ += static_cast<std::size_t>(n);
            const auto now = Clock::now();
            // An answer means the request is through, however fast the far end took it.
            sent_through_ = std::min(sent_through_, now);
            // A read that did not fill the room took all there was.
            if (static_cast<std::size_t>(n) < room) quiet_until_ = now + byte_time();
            return Fill::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        if (head_ < tail_) return Fill::Data;
        // A raw tty with VMIN = 0 reads 0 bytes when nothing is waiting; a hang-up shows in poll.
        if (n == 0 || errno == EAGAIN) {
            quiet_until_ = Clock::now() + byte_time();
            return Fill::Empty;
        }
        return Fill::HungUp;
    }
}

bool TermiosLine::byte_waiting() {
    return head_ < tail_ || fill() == Fill::Data;
}

int TermiosLine::receive(std::chrono::nanoseconds timeout) {
    if (int b = take_held(); b >= 0) return b;  // most bytes of a reply: no clock, no system call
    const auto deadline = Clock::now() + timeout;
    bool hung_up = false;
    for (;;) {
        Fill f = fill();
        if (f == Fill::Data) return buf_[head_++];
        if (f == Fill::HungUp || hung_up) break;
        short ev = wait_for(fd_, POLLIN, &deadline);
        if (ev == 0) return -1;
        if ((ev & POLLIN) == 0) break;  // hang-up or error without data
        // A hung-up tty polls readable for ever but reads nothing: take what is left, then stop.
        hung_up = (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        quiet_until_ = {};
    }
    // A dead line still takes the full time-out, as a silent one would; poll would only
    // report the hang-up again at once.
    std::this_thread::sleep_until(deadline);
    return -1;
}

void TermiosLine::await_bytes(std::size_t count, std::chrono::nanoseconds limit) {
    if (tail_ - head_ >= count) {
        part_pending_ = false;  // what follows was on its way with what is here
        return;
    }
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    // What has come already counts, however late we are to look.
    if (fill() == Fill::HungUp) return;
    // Unless bytes have been seen to trickle in at the line speed, arrivals wake us, so that a
    // peer that answers all at once is not held up; now and then that is looked at again. The
    // first arrival may be an acknowledge well ahead of its data: what comes next tells.
    if (!line_timed_ || --until_probe_ == 0) {
        until_probe_ = PROBE_EVERY;
        line_timed_ = false;
        for (int arrival = 0; arrival < 2; ++arrival) {
            const std::size_t before = tail_ - head_;
            if (before >= count) return;
            if ((wait_for(fd_, POLLIN, &end) & POLLIN) == 0) return;
            quiet_until_ = {};
            if (fill() != Fill::Data) return;
            const std::size_t now_have = tail_ - head_;
            if (now_have >= count) return;
            if (arrival == 1) line_timed_ = now_have - before <= TRICKLE_BYTES;
        }
    }
    // The reply comes at the line speed once what we sent has gone out, or once a part the
    // device worked on before sending has begun to arrive: sleep through its line time, once.
    // Whatever is missing after that is already on its way and merely late (an adapter or a
    // peer handing bytes over after their line time): it is taken as it arrives.
    const std::size_t have = tail_ - head_;
    if (have >= count) return;
    if (part_pending_) {
        part_pending_ = false;
        const auto rest = byte_time() * static_cast<Clock::rep>(count - have);
        if (rest >= 2 * byte_time()) {  // a shorter one would not save a wake-up
            // Counted from the request's end it is exact; counted from now, the newest byte may
            // have come up to a byte's time ago, so the last one is waited for as it arrives.
            const auto now = Clock::now();
            const auto due = now < sent_through_ ? sent_through_ + rest : now + rest - byte_time();
            std::this_thread::sleep_until(std::min(due, end));
            quiet_until_ = {};
            // A reply longer than a byte's time-out (256 bytes below 38400) is slept through in
            // parts, as the caller takes it in.
            part_pending_ = due > end;
            if (fill() != Fill::Data || part_pending_) return;
        }
    }
    take_arrivals(count, end);
}

void TermiosLine::take_arrivals(std::size_t count, Clock::time_point end) {
    // A line quiet for longer than late bytes are held back means the device is working on the
    // rest: the caller's time-outs take over, and the rest's line time is slept through when it
    // begins.
    const auto stall = STALL + 2 * byte_time();
    auto last = Clock::now();
    while (tail_ - head_ < count) {
        const auto until = std::min(end, last + stall);
        if ((wait_for(fd_, POLLIN, &until) & POLLIN) == 0) {
            part_pending_ = Clock::now() < end;
            return;
        }
        quiet_until_ = {};
        const std::size_t before = tail_ - head_;
        if (fill() != Fill::Data || tail_ - head_ == before) return;
        last = Clock::now();
    }
}

std::chrono::nanoseconds TermiosLine::still_sending() {
    const auto left = sent_through_ - Clock::now();
    return left > Clock::duration::zero()
               ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
               : std::chrono::nanoseconds(0);
}

bool TermiosLine::send(std::uint8_t byte, bool bounded) {
    return send_all(std::span(&byte, 1), bounded) == 1;
}

std::size_t TermiosLine::send_all(std::span<const std::uint8_t> bytes, bool bounded) {
    std::size_t sent = 0;
    auto deadline = Clock::now() + SEND_BOUND;
    while (sent < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            const auto now = Clock::now();
            sent_through_ = std::max(now, sent_through_) + byte_time() * n;
            part_pending_ = true;
            deadline = now + SEND_BOUND;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        short ev = wait_for(fd_, POLLOUT, bounded ? &deadline : nullptr);
        if ((ev & POLLOUT) == 0) break;
    }
    return sent;
}

int SilentLine::receive(std::chrono::nanoseconds timeout) {
    if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
    return -1;
}
