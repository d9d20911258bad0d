#include "files/folder_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>

namespace {

// As the kernel allows: ELOOP after this many links.
constexpr int MAX_LINKS = 40;

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for protected symbolic links: in a sticky world-writable folder only a link
// of the caller's or of the folder's owner is followed.
bool may_follow(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == folder.st_uid || link.st_uid == ::geteuid();
}

}  // namespace

bool is_null_device(const struct stat& st) {
    return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

bool FolderEntry::fail(int error, const char* detail) {
    close();
    error_ = error;
    detail_ = detail;
    errno = error;
    return false;
}

void FolderEntry::close() {
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    folder_readable_ = false;
    existing_.reset();
}

bool FolderEntry::find(const std::string& target) {
    close();
    error_ = 0;
    detail_ = nullptr;
    if (target.empty() || target.back() == '/') return fail(EISDIR);
    if (const int e = open_folder(AT_FDCWD, folder_of(target))) return fail(e);
    name_ = base_of(target);
    for (int links = 0;; ++links) {
        // O_PATH opens nothing for reading or writing, and fstat tells what the name is
        // without following a link.
        const int at = ::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (at < 0) return errno == ENOENT || fail(errno);
        struct stat st {};
        struct stat folder_st {};
        if (::fstat(at, &st) != 0 || ::fstat(folder_, &folder_st) != 0) {
            const int e = errno;
            ::close(at);
            return fail(e);
        }
        if (!S_ISLNK(st.st_mode)) {
            ::close(at);
            existing_ = st;
            return true;
        }
        std::array<char, PATH_MAX> text{};
        // The text of the very link looked at, through its descriptor.
        const ssize_t n = may_follow(folder_st, st) && links < MAX_LINKS
                              ? ::readlinkat(at, "", text.data(), text.size() - 1)
                              : -1;
        const int e = errno;
        ::close(at);
        if (!may_follow(folder_st, st))
            return fail(EACCES, "a symbolic link of another user in a shared folder");
        if (links >= MAX_LINKS) return fail(ELOOP);
        if (n < 0) return fail(e);
        const std::string points_to(text.data(), static_cast<std::size_t>(n));
        if (points_to.empty()) return fail(ENOENT);
        if (points_to.back() == '/') return fail(EISDIR);
        // A relative link starts from the folder it lies in, which is open already.
        if (const int open_error = open_folder(folder_, folder_of(points_to)))
            return fail(open_error);
        name_ = base_of(points_to);
    }
}

int FolderEntry::open_folder(int base, const std::string& path) {
    int dir = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = dir >= 0;
    // A folder one may write and search but not list still takes a file.
    if (dir < 0 && errno == EACCES)
        dir = ::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    if (folder_ >= 0) ::close(folder_);
    folder_ = dir;
    folder_readable_ = readable;
    return 0;
}
