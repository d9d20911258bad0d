#pragma once
// Directory search with find-first/find-next semantics, and the process's current directory.
//
// Names beginning with '.' count as hidden and are never returned, except the entries "." and
// "..", which come with the directories (".." only where it leads out of the directory, so a
// root has neither, as on the PC). Only regular files and directories are returned, symbolic
// links by what they point at: a pipe or a device is no image file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Search attribute: return subdirectories too (plain files are always returned).
constexpr unsigned SEARCH_DIRECTORIES = 0x10;

struct FoundEntry {
    std::string name;
    bool is_directory = false;
};

class DirSearch {
  public:
    // Starts a search for `wanted`: a path whose last component is the pattern ('*' and '?';
    // letters match in either case, as on the PC). Returns false when the directory cannot be
    // read or nothing matches. The entries come sorted by name, since readdir's order is
    // arbitrary.
    bool find_first(std::string_view wanted, unsigned attributes);
    // The next match of the search; false at the end.
    bool find_next();
    // The match the last successful call found.
    const FoundEntry& found() const { return entries_[next_ - 1]; }

  private:
    std::vector<FoundEntry> entries_;
    std::size_t next_ = 0;
};

// The absolute current directory, or empty when it cannot be had.
std::string current_directory();
// Makes `path` the current directory; false when it is no directory we can enter.
bool change_directory(const std::string& path);

// Remembers the current directory and makes it current again when it goes away.
class SavedDirectory {
  public:
    SavedDirectory();
    ~SavedDirectory();
    SavedDirectory(const SavedDirectory&) = delete;
    SavedDirectory& operator=(const SavedDirectory&) = delete;

  private:
    int fd_ = -1;       // works even where the path has gone too long or was renamed
    std::string path_;  // the fallback when the directory cannot be opened
};
