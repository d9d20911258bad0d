#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program with status 128 + the signal's number,
// after undoing what must not outlive it: the terminal goes back to the shell's mode and the
// files registered here are removed. A signal handler can reach nothing but process-wide
// state, so this file keeps the one registry of it; everything the handler does is safe there.
// SIGXFSZ is ignored meanwhile: a file-size limit then fails the write with EFBIG, which the
// writer reports, instead of killing the program without a word.
#include <termios.h>
#include <time.h>

#include <cstdint>

#include <string>
#include <string_view>

namespace exit_signals {

// Installs the handlers (and ignores SIGXFSZ) for as long as it lives (one at a time). Install it
// before the terminal library starts, which then leaves these signals alone.
class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The terminal on `fd` goes back to `mode` after `leave` (the bytes that end full-screen
// output) has been written to it; clear_terminal() when the program has given it back itself.
void set_terminal(int fd, const termios& mode, std::string_view leave);
void clear_terminal();

// Whether the output on `fd` ends in the middle of a line (an in-place percentage): a signal
// then ends that line first, so what comes after it (the shell's prompt) starts on its own.
void set_open_line(int fd, bool open);

// Removes `path` (as the name stands, against the current folder of the moment) if a signal ends
// the program while the guard lives. Without a free place or a Scope it guards nothing.
class RemoveOnSignal {
  public:
    RemoveOnSignal() = default;
    explicit RemoveOnSignal(const std::string& path);
    // Removes `name` in the folder open as `folder_fd`, which must stay open while guarded.
    RemoveOnSignal(int folder_fd, const std::string& name);
    ~RemoveOnSignal() { release(); }
    RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    bool guarding() const { return slot_ >= 0; }
    // The file no longer needs removing (kept, renamed or already gone).
    void release();

  private:
    int slot_ = -1;
};

// The record a signal that ends the program leaves of the run: `text` written with one write on
// `fd`, its fields filled in by the handler. Each field is one byte that text written by the
// program never holds raw (JSON writes these as \u escapes).
inline constexpr char FIELD_STATUS = '\x01';    // 128 + the signal's number
inline constexpr char FIELD_SIGNAL = '\x02';    // the signal's name, "SIGINT"
inline constexpr char FIELD_SECONDS = '\x03';   // since `started` (monotonic), as "12.345"
inline constexpr char FIELD_PROGRESS = '\x04';  // the last note_progress
inline constexpr char FIELD_STAMP = '\x05';     // local time as syslog frames it, "Jan  4 18:30:32"
inline constexpr std::size_t RECORD_MAX = 65536;
// Puts `text` in place of the record before; false, and no record, when it is longer than
// RECORD_MAX or no Scope is installed. The progress starts again at 0.
bool set_record(int fd, std::string_view text, const timespec& started);
void clear_record();
// How far the operation the record names has got.
void note_progress(std::uint64_t done);

// The status a program ended by `signal` exits with.
constexpr int exit_status(int signal) {
    return 128 + signal;
}

}  // namespace exit_signals
