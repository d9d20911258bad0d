#include "platform/exit_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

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
};

Registry registry;

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, data, n);
        if (done <= 0) return;
        data += done;
        n -= static_cast<std::size_t>(done);
    }
}

extern "C" void on_exit_signal(int signal) {
    if (const int fd = registry.open_line_fd.load(); fd >= 0) write_all(fd, "\n", 1);
    if (registry.terminal_set.load()) {
        write_all(registry.terminal_fd, registry.leave.data(), registry.leave_length);
        ::tcsetattr(registry.terminal_fd, TCSADRAIN, &registry.terminal_mode);
    }
    for (Registry::Slot& s : registry.files)
        if (s.used.load()) ::unlinkat(s.folder, s.path.data(), 0);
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
    registry.file_size_handler = ::signal(SIGXFSZ, SIG_IGN);
}

Scope::~Scope() {
    for (int s : SIGNALS) ::signal(s, SIG_DFL);
    ::signal(SIGXFSZ, registry.file_size_handler);
    registry.installed.store(false);
    clear_terminal();
    for (Registry::Slot& s : registry.files) s.used.store(false);
}

void set_open_line(int fd, bool open) {
    registry.open_line_fd.store(open ? fd : -1);
}

void set_terminal(int fd, const termios& mode, std::string_view leave) {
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
    if (!registry.installed.load() || path.empty() || path.size() >= PATH_MAX) return;
    for (std::size_t i = 0; i < FILE_SLOTS; ++i) {
        Registry::Slot& s = registry.files[i];
        if (s.used.load()) continue;
        s.folder = folder_fd;
        std::copy_n(path.c_str(), path.size() + 1, s.path.begin());
        s.used.store(true);
        slot_ = static_cast<int>(i);
        return;
    }
}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemoveOnSignal::release() {
    if (slot_ < 0) return;
    registry.files[static_cast<std::size_t>(slot_)].used.store(false);
    slot_ = -1;
}

}  // namespace exit_signals
