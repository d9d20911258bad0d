#include "platform/exit_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>

namespace exit_signals {

namespace {

constexpr std::array<int, 4> SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t FILE_SLOTS = 8;
constexpr std::size_t LEAVE_MAX = 256;

// Written by the program, read by the handler: each part is filled before its flag is set.
struct Registry {
    std::atomic<bool> installed{false};
    std::atomic<bool> terminal_set{false};
    std::atomic<int> open_line_fd{-1};
    int terminal_fd = -1;
    termios terminal_mode{};
    std::array<char, LEAVE_MAX> leave{};
    std::size_t leave_length = 0;
    sighandler_t file_size_handler = SIG_DFL;
    struct Slot {
        std::atomic<bool> used{false};
        int folder = AT_FDCWD;
        std::array<char, PATH_MAX> path{};
    };
    std::array<Slot, FILE_SLOTS> files{};
    // Two records, so one is whole while the other is rewritten; `record` says which, or -1.
    struct Record {
        int fd = -1;
        timespec started{};
        long utc_offset = 0;  // of local time, in seconds, when it was set
        std::array<char, RECORD_MAX> text{};
        std::size_t length = 0;
    };
    std::array<Record, 2> records{};
    std::atomic<int> record{-1};
    std::atomic<std::uint64_t> progress{0};
};

// Global, as the handler gets nothing but the signal number, and of fixed size, so that it reads
// its data without allocating.
Registry registry;

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, data, n);
        // A short write goes on with the rest; an error gives up, so that the handler still
        // reaches the files.
        if (done <= 0) return;
        data += done;
        n -= static_cast<std::size_t>(done);
    }
}

// The handler's own formatting: nothing it calls may allocate or lock.
struct Out {
    std::array<char, RECORD_MAX + 512> buf{};
    std::size_t n = 0;
    void put(char c) {
        if (n < buf.size()) buf[n++] = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void number(std::uint64_t v, int min_digits = 1) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 || k < min_digits);
        while (k > 0) put(digits[--k]);
    }
};

Out out_buffer;

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "SIG?";
    }
}

// "Jan  4 18:30:32" for `seconds` since 1970 in local time (days to a civil date as in the
// proleptic Gregorian calendar).
void put_stamp(Out& out, long long seconds) {
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    out.put(MONTHS[month - 1]);
    out.put(' ');
    if (day < 10) out.put(' ');
    out.number(static_cast<std::uint64_t>(day));
    out.put(' ');
    out.number(static_cast<std::uint64_t>(rest / 3600), 2);
    out.put(':');
    out.number(static_cast<std::uint64_t>(rest / 60 % 60), 2);
    out.put(':');
    out.number(static_cast<std::uint64_t>(rest % 60), 2);
}

void write_record(int signal) {
    const int which = registry.record.load();
    if (which < 0) return;
    const Registry::Record& r = registry.records[static_cast<std::size_t>(which)];
    Out& out = out_buffer;
    out.n = 0;
    for (std::size_t i = 0; i < r.length; ++i) {
        const char c = r.text[i];
        if (c == FIELD_STATUS) {
            out.number(static_cast<std::uint64_t>(exit_status(signal)));
        } else if (c == FIELD_SIGNAL) {
            out.put(signal_name(signal));
        } else if (c == FIELD_SECONDS) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long ms = (now.tv_sec - r.started.tv_sec) * 1000LL +
                                 (now.tv_nsec - r.started.tv_nsec) / 1000000;
            out.number(static_cast<std::uint64_t>(ms < 0 ? 0 : ms / 1000));
            out.put('.');
            out.number(static_cast<std::uint64_t>(ms < 0 ? 0 : ms % 1000), 3);
        } else if (c == FIELD_PROGRESS) {
            out.number(registry.progress.load());
        } else if (c == FIELD_STAMP) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            put_stamp(out, static_cast<long long>(now.tv_sec) + r.utc_offset);
        } else {
            out.put(c);
        }
    }
    // One write: the lines of stations sharing a log never mix.
    if (out.n <= out.buf.size()) (void)!::write(r.fd, out.buf.data(), out.n);
}

extern "C" void on_exit_signal(int signal) {
    if (const int fd = registry.open_line_fd.load(); fd >= 0) write_all(fd, "\n", 1);
    if (registry.terminal_set.load()) {
        write_all(registry.terminal_fd, registry.leave.data(), registry.leave_length);
        ::tcsetattr(registry.terminal_fd, TCSADRAIN, &registry.terminal_mode);
    }
    for (Registry::Slot& s : registry.files)
        if (s.used.load()) ::unlinkat(s.folder, s.path.data(), 0);
    write_record(signal);
    ::_exit(exit_status(signal));
}

}  // namespace

Scope::Scope() {
    registry.installed.store(true);
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time: a second signal waits until the first has ended the program.
    for (int s : SIGNALS) sigaddset(&action.sa_mask, s);
    for (int s : SIGNALS) ::sigaction(s, &action, nullptr);
    // With SIGXFSZ ignored, a write beyond the file size limit returns an error to its caller
    // instead of killing the program.
    registry.file_size_handler = ::signal(SIGXFSZ, SIG_IGN);
}

Scope::~Scope() {
    for (int s : SIGNALS) ::signal(s, SIG_DFL);
    ::signal(SIGXFSZ, registry.file_size_handler);
    registry.installed.store(false);
    clear_terminal();
    clear_record();
    for (Registry::Slot& s : registry.files) s.used.store(false);
}

void set_open_line(int fd, bool open) {
    registry.open_line_fd.store(open ? fd : -1);
}

bool set_record(int fd, std::string_view text, const timespec& started) {
    const int now = registry.record.load();
    if (!registry.installed.load() || fd < 0 || text.size() > RECORD_MAX) {
        clear_record();
        return false;
    }
    // The record not in use is filled; the handler sees it only once it is whole.
    Registry::Record& r = registry.records[now == 0 ? 1 : 0];
    r.fd = fd;
    r.started = started;
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    r.utc_offset = ::localtime_r(&wall, &local) ? local.tm_gmtoff : 0;
    std::copy(text.begin(), text.end(), r.text.begin());
    r.length = text.size();
    registry.progress.store(0);
    registry.record.store(now == 0 ? 1 : 0);
    return true;
}

void clear_record() {
    registry.record.store(-1);
}

void note_progress(std::uint64_t done) {
    registry.progress.store(done);
}

void set_terminal(int fd, const termios& mode, std::string_view leave) {
    // The flag is down while the fields change, so a signal arriving midway skips the terminal
    // rather than using half-set values.
    registry.terminal_set.store(false);
    registry.terminal_fd = fd;
    registry.terminal_mode = mode;
    registry.leave_length = std::min(leave.size(), LEAVE_MAX);
    std::copy_n(leave.begin(), registry.leave_length, registry.leave.begin());
    registry.terminal_set.store(true);
}

void clear_terminal() {
    registry.terminal_set.store(false);
}

RemoveOnSignal::RemoveOnSignal(const std::string& path) : RemoveOnSignal(AT_FDCWD, path) {}

RemoveOnSignal::RemoveOnSignal(int folder_fd, const std::string& path) {
    // The path needs room for its closing zero. When it does not fit, or all slots are taken, the
    // object guards nothing and reports no error.
    if (!registry.installed.load() || path.empty() || path.size() >= PATH_MAX) return;
    for (std::size_t i = 0; i < FILE_SLOTS; ++i) {
        Registry::Slot& s = registry.files[i];
        if (s.used.load()) continue;
        // The descriptor is stored as it is, so it must stay open for as long as the slot is in
        // use.
        s.folder = folder_fd;
        std::copy_n(path.c_str(), path.size() + 1, s.path.begin());
        s.used.store(true);
        slot_ = static_cast<int>(i);
        return;
    }
}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
    // Without this check a self-move would release the slot it is meant to keep.
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemoveOnSignal::release() {
    if (slot_ < 0) return;
    // Only the guard ends here; the file itself stays on disk.
    registry.files[static_cast<std::size_t>(slot_)].used.store(false);
    slot_ = -1;
}

}  // namespace exit_signals
