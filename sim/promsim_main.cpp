// promsim: the gang programmer on a pseudo-terminal, for the demo and the end-to-end tests.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "answer_times.h"
#include "firmware.h"
#include "lateness.h"
#include "line_settings.h"
#include "options.h"
#include "reply_queue.h"

using namespace promsim;

namespace {

constexpr std::int64_t IDLE_CHECK_NS = 200'000'000;  // line settings are looked at this often

class Log {
  public:
    explicit Log(FILE* f) : f_(f) {}
    void line(const std::string& s) {
        std::fprintf(f_, "promsim: %s\n", s.c_str());
        std::fflush(f_);
    }

  private:
    FILE* f_;
};

std::string os_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& err) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = os_error(path);
        return false;
    }
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) err = path + ": read error";
    return ok;
}

// Written under a temporary name and renamed, so a reader never sees half a chip.
bool write_file(const std::string& path, std::span<const std::uint8_t> data, std::string& err) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        err = os_error(tmp);
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        err = tmp + ": write error";
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = os_error(path);
        return false;
    }
    return true;
}

bool set_raw(int fd, speed_t speed, std::string& err) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        err = os_error("tcgetattr");
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (speed != B0) {
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSIZE);
        t.c_cflag |= CS8 | CSTOPB;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        err = os_error("tcsetattr");
        return false;
    }
    return true;
}

// A stale link from an earlier run is replaced; anything else at the path is left alone.
bool place_link(const std::string& link, const std::string& target, std::string& err) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        err = link + ": exists and is not a symbolic link";
        return false;
    }
    const std::string tmp = link + ".promsim-new";
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        err = os_error(link);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void remove_link_if_ours(const std::string& link, const std::string& target) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

// The host takes its port exclusively and locks it. Since we keep the slave open, a host that
// died without undoing the exclusive mode would lock every later host out: once nobody holds
// the lock any more, the exclusive mode is lifted.
void release_abandoned_exclusive(int slave_fd) {
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (ioctl(slave_fd, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    if (flock(slave_fd, LOCK_EX | LOCK_NB) != 0) return;
    ioctl(slave_fd, TIOCNXCL);
    flock(slave_fd, LOCK_UN);
#else
    (void)slave_fd;
#endif
}

class Simulator {
  public:
    Simulator(const Options& o, Log& log, Firmware& fw)
        : o_(o),
          log_(log),
          fw_(fw),
          late_in_(std::chrono::nanoseconds(o.late).count(), o.faults.seed ^ LATE_IN_STREAM),
          late_out_(std::chrono::nanoseconds(o.late).count(), o.faults.seed ^ LATE_OUT_STREAM) {}

    int run();

  private:
    bool open_line();
    LineSettings check_line();
    // Reads what the host sent; each byte arrives at its time on the line.
    void take_input();
    // Hands the bytes that have arrived to the firmware.
    void handle_arrived();
    // Writes the reply bytes whose time to be handed over has come.
    void flush_output();
    void save();

    // Lateness draws of its own, so that turning it on leaves the faults of a seed as they were.
    static constexpr std::uint64_t LATE_IN_STREAM = 0x1A7E'0000'0000'0001ull;
    static constexpr std::uint64_t LATE_OUT_STREAM = 0x1A7E'0000'0000'0002ull;

    const Options& o_;
    Log& log_;
    Firmware& fw_;
    int io_fd_ = -1;        // where bytes are read and written: the pty master, or the tty
    int settings_fd_ = -1;  // whose termios tells the host's line settings: our slave, or the tty
    std::string path_;
    FrameParser parser_;
    ReplyQueue queue_;
    struct Arriving {
        std::int64_t due;  // when it is handed over: its line time's end, plus any lateness
        std::uint8_t byte;
    };
    std::deque<Arriving> inbound_;   // sent by the host, still on the line
    std::deque<Arriving> outbound_;  // replies, still on the line
    Lateness late_in_;
    Lateness late_out_;
    AnswerTimes answers_;
    std::int64_t inbound_free_ = 0;  // when the last of them is through
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
    std::vector<std::uint8_t> out_;  // due, not yet taken by the kernel
    std::optional<LineSettings> seen_;
    bool stop_ = false;
};

bool Simulator::open_line() {
    std::string err;
    if (!o_.tty_path.empty()) {
        io_fd_ = open(o_.tty_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (io_fd_ < 0) {
            log_.line(os_error(o_.tty_path));
            return false;
        }
        if (!isatty(io_fd_)) {
            log_.line(o_.tty_path + ": not a terminal");
            return false;
        }
        if (!set_raw(io_fd_, speed_code(o_.baud), err)) {
            log_.line(o_.tty_path + ": " + err);
            return false;
        }
        settings_fd_ = io_fd_;
        path_ = o_.tty_path;
        return true;
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        log_.line(os_error("openpty"));
        return false;
    }
    // Raw at once, before a host can open the slave and see echoes of its own bytes.
    if (!set_raw(slave, B0, err)) {
        log_.line(err);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    io_fd_ = master;
    settings_fd_ = slave;  // kept open, so the host's close never hangs the line up
    path_ = name;
    if (!o_.link_path.empty() && !place_link(o_.link_path, path_, err)) {
        log_.line(err);
        return false;
    }
    return true;
}

LineSettings Simulator::check_line() {
    termios t{};
    LineSettings s{};
    if (tcgetattr(settings_fd_, &t) == 0) s = line_settings(t);
    if (!seen_ || *seen_ != s) {
        log_.line("line: " + s.text() +
                  (s.usable() ? "" : " (not 8N2 at a table speed: requests are not answered)"));
        seen_ = s;
    }
    return s;
}

void Simulator::take_input() {
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = read(io_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        answers_.host_bytes(now_ns());
        bytes_in_ += static_cast<std::uint64_t>(n);
        // A byte the host sent is through the line 11 bit times after the one before it, and
        // no earlier than that after it was written.
        const std::int64_t byte_ns = o_.pace ? byte_time_ns(check_line().baud) : 0;
        std::int64_t at = std::max(now_ns(), inbound_free_);
        for (ssize_t i = 0; i < n; ++i) {
            at += byte_ns;
            inbound_.push_back({late_in_.handover(at), buf[i]});
        }
        inbound_free_ = at;
    }
}

void Simulator::handle_arrived() {
    const std::int64_t now = now_ns();
    while (!inbound_.empty() && inbound_.front().due <= now) {
        std::uint8_t b = inbound_.front().byte;
        // The device's UART has the byte then, however late we woke to look.
        const std::int64_t arrived = std::min(inbound_.front().due, now);
        inbound_.pop_front();
        if (!fw_.arrives(b)) continue;
        auto frame = parser_.feed(b);
        if (!frame) continue;
        const LineSettings line = check_line();
        if (!line.usable()) {
            fw_.note_refused();
            if (o_.verbose)
                log_.line("not answered (line " + line.text() + "): " + describe(frame->request));
            continue;
        }
        Response r = fw_.handle(*frame);
        const std::int64_t byte_ns = o_.pace ? byte_time_ns(line.baud) : 0;
        queue_.push(r, o_.pace ? arrived : now_ns(), std::chrono::nanoseconds(o_.delay).count(),
                    byte_ns);
    }
}

void Simulator::flush_output() {
    while (!queue_.empty()) {
        const std::int64_t line_end = queue_.next_due();
        outbound_.push_back({late_out_.handover(line_end), queue_.pop()});
    }
    const std::int64_t now = now_ns();
    while (!outbound_.empty() && outbound_.front().due <= now) {
        out_.push_back(outbound_.front().byte);
        outbound_.pop_front();
    }
    while (!out_.empty()) {
        const ssize_t n = write(io_fd_, out_.data(), out_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // full: poll says when there is room
        bytes_out_ += static_cast<std::uint64_t>(n);
        out_.erase(out_.begin(), out_.begin() + n);
        if (out_.empty() && outbound_.empty()) answers_.reply_done(now_ns());
    }
}

void Simulator::save() {
    if (o_.save_dir.empty()) return;
    if (mkdir(o_.save_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        log_.line(os_error(o_.save_dir));
        return;
    }
    int saved = 0;
    for (int k = 0; k < SOCKET_COUNT; ++k) {
        if (!fw_.installed(k)) continue;
        std::string err;
        const std::string path = o_.save_dir + "/socket" + std::to_string(k) + ".bin";
        if (write_file(path, fw_.contents(k), err))
            ++saved;
        else
            log_.line(err);
    }
    log_.line("saved " + std::to_string(saved) + " socket(s) to " + o_.save_dir);
}

int Simulator::run() {
    // A paced byte is due to the nanosecond; the default timer slack would make the line up to
    // 50 us late at every wake-up.
    if (o_.pace) prctl(PR_SET_TIMERSLACK, 1UL);
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int sig_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sig_fd < 0) {
        log_.line(os_error("signalfd"));
        return 1;
    }
    if (!open_line()) return 1;
    std::printf("%s\n", path_.c_str());
    std::fflush(stdout);

    const ChipGeometry& g = fw_.geometry();
    char desc[160];
    std::snprintf(desc, sizeof desc, "serving %s%s%s: %s, %u bytes, blank 0x%02X, sockets 0x%02X",
                  path_.c_str(), o_.link_path.empty() ? "" : " as ", o_.link_path.c_str(),
                  g.name.c_str(), g.size, g.blank, fw_.installed_mask());
    log_.line(desc);
    check_line();

    while (!stop_) {
        handle_arrived();
        flush_output();
        if (o_.tty_path.empty()) release_abandoned_exclusive(settings_fd_);
        check_line();

        std::int64_t wait = IDLE_CHECK_NS;
        if (out_.empty() && !outbound_.empty())
            wait = std::clamp<std::int64_t>(outbound_.front().due - now_ns(), 0, wait);
        if (!inbound_.empty())
            wait = std::clamp<std::int64_t>(inbound_.front().due - now_ns(), 0, wait);
        pollfd fds[3] = {{io_fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
                         {sig_fd, POLLIN, 0},
                         {STDIN_FILENO, POLLIN, 0}};
        const nfds_t nfds = o_.exit_on_eof ? 3 : 2;
        const timespec ts{static_cast<time_t>(wait / 1'000'000'000),
                          static_cast<long>(wait % 1'000'000'000)};
        if (ppoll(fds, nfds, &ts, nullptr) < 0) {
            if (errno == EINTR) continue;
            log_.line(os_error("poll"));
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo si{};
            while (read(sig_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGUSR1)
                    save();
                else
                    stop_ = true;
            }
        }
        if (nfds == 3 && fds[2].revents) {
            char b[256];
            const ssize_t n = read(STDIN_FILENO, b, sizeof b);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                log_.line("standard input closed");
                stop_ = true;
            }
        }
        if (fds[0].revents & POLLIN) take_input();
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) {
            // Only a served tty can hang up (we hold our own slave open); waiting on would spin.
            log_.line("line hung up");
            stop_ = true;
        }
    }
    save();
    log_.line(fw_.counts().summary());
    log_.line("bytes: " + std::to_string(bytes_in_) + " received, " + std::to_string(bytes_out_) +
              " sent");
    if (o_.pace) log_.line(answers_.summary());
    if (!o_.link_path.empty()) remove_link_if_ours(o_.link_path, path_);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "promsim: %s\nTry promsim --help.\n", parsed.error.c_str());
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help || o.version) {
        std::fputs((o.help ? help_text() : version_text()).c_str(), stdout);
        return 0;
    }
    FILE* log_file = stderr;
    if (!o.log_path.empty()) {
        log_file = std::fopen(o.log_path.c_str(), "w");
        if (!log_file) {
            std::fprintf(stderr, "promsim: %s: %s\n", o.log_path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    Log log(log_file);

    Firmware fw(*geometry_for_type(o.type), o.faults);
    if (o.ident) fw.set_ident_text(*o.ident);
    for (int k = 0; k < SOCKET_COUNT; ++k) {
        const auto& holds = o.sockets[static_cast<std::size_t>(k)];
        if (!holds) continue;
        switch (holds->kind) {
            case SocketSpec::Kind::Empty:
                break;
            case SocketSpec::Kind::Blank:
                fw.install_blank(k);
                break;
            case SocketSpec::Kind::Pattern:
                fw.install(k, sample_image(fw.geometry()));
                break;
            case SocketSpec::Kind::File: {
                std::vector<std::uint8_t> data;
                std::string err;
                if (!read_file(holds->path, data, err)) {
                    log.line(err);
                    return 1;
                }
                if (!fw.install(k, std::move(data))) {
                    log.line(holds->path + ": larger than a " + fw.geometry().name + " (" +
                             std::to_string(fw.geometry().size) + " bytes)");
                    return 1;
                }
                break;
            }
        }
    }
    for (int k : o.never_take) fw.set_never_takes(k, true);
    for (int k : o.stuck_bit) fw.set_stuck_bit(k, true);
    for (const WeakCellSpec& w : o.weak_cells) fw.add_weak_cell(w.socket, w.address, w.bias);
    for (int k : o.flag_empty) fw.set_flags_when_empty(k, true);
    fw.on_log = [&](const std::string& s) {
        if (o.verbose || !s.starts_with("request ")) log.line(s);
    };
    Simulator sim(o, log, fw);
    return sim.run();
}
