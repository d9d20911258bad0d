/*
 * Finds directory entries by pattern, and reads, changes and restores the current directory of the
 * process. find_first() collects and sorts the matches in one go, and find_next() then only steps
 * through that list, so later changes on disk do not show. found() may be called only after one of
 * the two has returned true.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Folds ASCII letters only, as a sort key; the stored names keep their case.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool DirSearch::find_first(std::string_view wanted, unsigned attributes) {
    entries_.clear();
    next_ = 0;
    const std::size_t slash = wanted.rfind('/');
    std::string dir;
    std::string pattern;
    if (slash == std::string_view::npos) {
        dir = ".";
        pattern = wanted;
    } else {
        // For "/x.bin" the part before the slash is empty, so the root is named outright.
        dir = slash == 0 ? std::string("/") : std::string(wanted.substr(0, slash));
        pattern = wanted.substr(slash + 1);
    }
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) return false;
    const int fd = dirfd(d.get());
    const bool want_dirs = (attributes & SEARCH_DIRECTORIES) != 0;
    struct stat self {};
    struct stat parent {};
    // The root is the directory whose ".." is itself, which device and inode together tell.
    const bool is_root = fstatat(fd, ".", &self, 0) == 0 && fstatat(fd, "..", &parent, 0) == 0 &&
                         self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;

    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        const bool dot_entry = name == "." || name == "..";
        if (name[0] == '.' && (!dot_entry || !want_dirs || is_root)) continue;
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
        struct stat st {};
        // The call follows symbolic links, so a link whose target is gone fails here and is
        // skipped.
        if (fstatat(fd, name.c_str(), &st, 0) != 0) continue;
        const bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir ? !want_dirs : !S_ISREG(st.st_mode)) continue;
        entries_.push_back(FoundEntry{name, is_dir});
    }
    std::sort(entries_.begin(), entries_.end(), [](const FoundEntry& a, const FoundEntry& b) {
        const std::string fa = folded(a.name);
        const std::string fb = folded(b.name);
        // Names that differ only in case compare equal when folded; the exact names then settle a
        // fixed order.
        return fa != fb ? fa < fb : a.name < b.name;
    });
    return find_next();
}

bool DirSearch::find_next() {
    if (next_ >= entries_.size()) return false;
    // next_ stands one past the current match, which is why found() looks at next_ - 1.
    ++next_;
    return true;
}

std::string current_directory() {
    std::string buf(256, '\0');
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            buf.resize(buf.find('\0'));
            return buf;
        }
        // ERANGE means the path did not fit, so the buffer is doubled and the call repeated; other
        // errors give an empty path.
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
}

bool change_directory(const std::string& path) {
    return !path.empty() && chdir(path.c_str()) == 0;
}

// O_PATH needs no read permission on the directory itself, and O_CLOEXEC keeps the descriptor from
// programs started meanwhile.
SavedDirectory::SavedDirectory() : fd_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) path_ = current_directory();
}

SavedDirectory::~SavedDirectory() {
    if (fd_ >= 0) {
        // Should the directory have gone, there is nothing to go back to.
        [[maybe_unused]] const int rc = fchdir(fd_);
        close(fd_);
    } else {
        change_directory(path_);
    }
}
