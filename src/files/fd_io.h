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
