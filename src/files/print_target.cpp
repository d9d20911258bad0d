#include "files/print_target.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp866.h"

namespace {

// Bytes held before they go to a file, a device or the printer.
constexpr std::size_t BLOCK = 4096;

// The character device `name` opened for writing: the open does not wait (a printer port whose
// printer is off line, a terminal line without carrier), the writes then do. -1 when the name
// is no character device (nothing is opened) or the open failed (errno set, `is_device` true).
int open_device(const std::string& name, bool& is_device) {
    is_device = false;
    const int probe = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) return -1;
    struct stat looked {};
    const bool device = ::fstat(probe, &looked) == 0 && S_ISCHR(looked.st_mode);
    ::close(probe);
    if (!device) return -1;
    is_device = true;
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened {};
    // The name must still be the device looked at, not a FIFO put there meanwhile.
    const bool same =
        ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == looked.st_rdev;
    const int flags = same ? ::fcntl(fd, F_GETFL) : -1;
    if (!same || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int saved = same ? errno : EAGAIN;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

PrintKind print_kind(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "prn") return PrintKind::PRINTER;
    if (lower == "con") return PrintKind::CONSOLE;
    return PrintKind::NAMED_FILE;
}

PrintTarget::PrintTarget(Toolkit& tk, OpReporter& reporter, std::string printer_command)
    : tk_(tk), reporter_(reporter), printer_command_(std::move(printer_command)) {}

PrintTarget::~PrintTarget() {
    send_pending();
    finish_sink();
}

bool PrintTarget::open(std::string_view name) {
    if (open_) close();
    kind_ = print_kind(name);
    write_failed_ = false;
    printer_status_ = 0;
    if (kind_ == PrintKind::NAMED_FILE) {
        bool is_device = false;
        device_fd_ = open_device(std::string(name), is_device);
        if (is_device && device_fd_ < 0) return false;
        if (!is_device && !file_.open(std::string(name))) return false;
    } else if (kind_ == PrintKind::PRINTER) {
        // The printer's own messages ("request id is ...") would scribble over the screen.
        sink_ = ::popen(("exec >/dev/null 2>&1; " + printer_command_).c_str(), "w");
        if (sink_ == nullptr) return false;
    }
    pending_.clear();
    open_ = true;
    return true;
}

void PrintTarget::write(std::string_view text) {
    if (!open_) return;
    if (kind_ == PrintKind::CONSOLE) {
        CellScreen& screen = tk_.screen();
        for (const char ch : text) {
            if (ch == '\n') screen.cputc('\r');
            screen.cputc(static_cast<std::uint8_t>(ch));
        }
        return;
    }
    pending_.append(text);
    if (pending_.size() >= BLOCK) send_pending();
}

void PrintTarget::send_pending() {
    if (pending_.empty()) return;
    std::string out;
    out.reserve(pending_.size() + pending_.size() / 8);
    for (const char ch : pending_) {
        if (ch == '\n') out.push_back('\r');
        out.push_back(ch);
    }
    pending_.clear();
    // A printer off line or a full disk does not stop the dump; close() tells the user.
    send(out.data(), out.size());
}

void PrintTarget::send(const char* data, std::size_t size) {
    if (write_failed_) return;
    if (kind_ == PrintKind::NAMED_FILE && device_fd_ < 0) {
        // The file keeps the failure (a full disk, a file-size limit) and refuses the commit.
        if (!file_.write({reinterpret_cast<const std::uint8_t*>(data), size})) write_failed_ = true;
        return;
    }
    const int fd = device_fd_ >= 0 ? device_fd_ : sink_ ? fileno(sink_) : -1;
    if (fd < 0) return;
    // A printer command that has already ended must not take the program down with SIGPIPE.
    sigset_t pipe_signal, old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            write_failed_ = true;
            if (errno == EPIPE) {
                sigset_t pending;
                sigpending(&pending);
                const timespec now{0, 0};
                if (sigismember(&pending, SIGPIPE) == 1) sigtimedwait(&pipe_signal, nullptr, &now);
            }
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

int PrintTarget::finish_sink() {
    if (device_fd_ >= 0) {
        const bool closed = ::close(device_fd_) == 0;
        device_fd_ = -1;
        return closed && !write_failed_ ? 0 : -1;
    }
    if (kind_ == PrintKind::NAMED_FILE && file_.fd() >= 0) {
        if (!write_failed_ && file_.commit()) return 0;
        file_.discard();
        return -1;
    }
    if (sink_ == nullptr) return 0;
    std::FILE* sink = sink_;
    sink_ = nullptr;
    const int status = ::pclose(sink);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    printer_status_ = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return -1;
}

int PrintTarget::close() {
    if (!open_) return 0;
    send_pending();
    open_ = false;
    const bool failed = finish_sink() != 0 || write_failed_;
    if (!failed) return 0;
    report_failure();
    return -1;
}

void PrintTarget::report_failure() {
    const std::string message =
        kind_ == PrintKind::PRINTER ? "Принтер не принял буфер"_cp : "Ошибка записи файла"_cp;
    ScreenSave popup = reporter_.open_message({Severity::error, message});
    reporter_.close_after_key({}, std::move(popup), true);
}
