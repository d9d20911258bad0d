#pragma once
// A name looked up once through its folder, as a file the program writes is: the folder is
// opened and every later step works on that descriptor, so another user who swaps names in a
// shared folder cannot turn the write onto a file of their choosing. A symbolic link at the name
// is followed only as the kernel's protected-link rule allows: not in a sticky world-writable
// folder unless the link belongs to the caller or to the folder's owner.
#include <sys/stat.h>

#include <optional>
#include <string>

class FolderEntry {
  public:
    FolderEntry() = default;
    ~FolderEntry() { close(); }
    FolderEntry(const FolderEntry&) = delete;
    FolderEntry& operator=(const FolderEntry&) = delete;

    // Opens the folder of `target` and follows the links it may follow to the name that is
    // meant. True when the name is found or free; false with error() (and detail()) set. Nothing
    // is opened at the name itself, so a FIFO cannot block the lookup and a device sees no open.
    bool find(const std::string& target);
    void close();

    // The folder the name is in, open until close(); -1 before a find.
    int folder() const { return folder_; }
    // Opened for reading, so it can be flushed; a folder one may search but not list is not.
    bool folder_readable() const { return folder_readable_; }
    // The name in that folder, after the links.
    const std::string& name() const { return name_; }
    // What is at the name now; nullopt when nothing is.
    const std::optional<struct stat>& existing() const { return existing_; }

    int error() const { return error_; }
    // Why, beyond the errno's words, when there is more to say; else null.
    const char* detail() const { return detail_; }

  private:
    bool fail(int error, const char* detail = nullptr);
    // Opens `path` (from `base`) as the folder in use, in place of the one before; an errno or 0.
    int open_folder(int base, const std::string& path);

    int folder_ = -1;
    bool folder_readable_ = false;
    std::string name_;
    std::optional<struct stat> existing_;
    int error_ = 0;
    const char* detail_ = nullptr;
};

// Whether `st` is the null device, which takes any output and keeps nothing.
bool is_null_device(const struct stat& st);
