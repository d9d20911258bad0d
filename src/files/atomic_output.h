#pragma once
// A file written whole or not at all: the bytes go to a temporary file beside the target,
// which replaces the target only once they are all on disk. A kill or a failure at any moment
// leaves the target as it was.
#include <string>

#include "platform/exit_signals.h"

class AtomicOutput {
  public:
    AtomicOutput() = default;
    ~AtomicOutput() { discard(); }
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file; false with errno set when it cannot be had, at once and
    // without blocking when the target is a directory, a FIFO, a device or a socket.
    bool open(const std::string& target);
    // The temporary file, for writing; -1 when not open.
    int fd() const { return fd_; }
    // Flushes the file to disk and renames it over the target, which keeps its permissions.
    // False with errno set: the temporary file is gone and the target unchanged.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

  private:
    int fd_ = -1;
    std::string temp_path_;
    std::string target_path_;  // symbolic links resolved, so the file they name is replaced
    exit_signals::RemoveOnSignal unfinished_;  // a signal leaves no temporary file behind
};
