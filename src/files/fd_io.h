#pragma once
// Whole reads and writes on a file descriptor, through short counts and interruptions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Bytes read until `buf` is full or the file ends; -1 on a read error (errno tells why).
long read_fully(int fd, std::span<std::uint8_t> buf);
// True when every byte went out; else errno tells why (ENOSPC for a write that took nothing).
bool write_fully(int fd, std::span<const std::uint8_t> bytes);
// "<what>: <strerror(errno)>", for messages.
std::string errno_message(const char* what);

// The calls that put a written file and its name on the disk. The program makes the system's;
// a test's fake sees their order (a file must reach the disk before its name does).
class DiskCalls {
  public:
    virtual ~DiskCalls() = default;
    virtual int fsync(int fd);
    virtual int renameat(int from_dir, const char* from, int to_dir, const char* to);
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
};
// The system's calls; it holds no state.
DiskCalls& system_disk_calls();
