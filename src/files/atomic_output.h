#pragma once
// A file written whole or not at all: the bytes go to a temporary file in the target's folder,
// which replaces the target only once they are all on disk. A kill or a failure at any moment
// leaves the target as it was.
//
// The target's name is looked up once through its folder (FolderEntry), so another user who
// swaps names in a shared folder cannot turn the save onto a file of their choosing.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "files/fd_io.h"
#include "files/folder_entry.h"
#include "platform/exit_signals.h"

class AtomicOutput {
  public:
    // How the temporary file is kept until the commit. An unnamed file (O_TMPFILE) cannot be
    // left behind even by SIGKILL; where the file system has none, a hidden `.NAME.XXXXXX` is
    // used, removed on failure and on the fatal signals.
    enum class TempFile { unnamed_when_supported, named };

    explicit AtomicOutput(TempFile temp = TempFile::unnamed_when_supported,
                          DiskCalls& disk = system_disk_calls())
        : temp_kind_(temp), disk_(disk) {}
    ~AtomicOutput() { discard(); }
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file; false with errno set when it cannot be had, at once and
    // without blocking when the target is a directory, a FIFO, a device or a socket.
    bool open(const std::string& target);
    // The temporary file, for writing; -1 when not open.
    int fd() const { return fd_; }
    // Writes all of `bytes` to the temporary file. A failure (EFBIG under a file-size limit,
    // ENOSPC, EIO) is kept, and the commit then refuses.
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes the file to disk and puts it in the target's place. A file replaced keeps its
    // owner (as far as the caller may give it) and mode; a new one is the caller's, with the
    // mode the umask gives. False with errno set: the temporary file is gone and the target
    // unchanged.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();
    // The file the commit will replace, open for reading, for a save that keeps part of it;
    // -1 with errno ENOENT when the save makes a new file.
    int open_replaced() const;

    // The errno of the last failure of open, write or commit; 0 when none failed.
    int error() const { return error_; }
    // That failure in words, for a message after the file's name ("Permission denied"); empty
    // when none failed.
    std::string reason() const;

  private:
    bool fail(int error, const char* detail = nullptr);
    bool find_target(const std::string& target);
    bool create_temp();
    bool link_in_place();

    TempFile temp_kind_;
    DiskCalls& disk_;
    FolderEntry entry_;  // the target's folder, opened once, and its name there
    std::string name_;
    bool replaces_ = false;  // a regular file is there now
    uid_t owner_ = 0;        // owner, group and mode of the file replaced
    gid_t group_ = 0;
    mode_t mode_ = 0;
    dev_t device_ = 0;  // and which file it is
    ino_t inode_ = 0;
    int fd_ = -1;
    bool unnamed_ = false;  // fd_ has no name until the commit links it
    bool write_failed_ = false;
    std::string temp_name_;                    // its name in the folder while it has one
    exit_signals::RemoveOnSignal unfinished_;  // a signal leaves no temporary file behind
    int error_ = 0;
    const char* detail_ = nullptr;
};
