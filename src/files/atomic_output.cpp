#include "files/atomic_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "files/fd_io.h"

namespace {

// As the kernel allows: ELOOP after this many links.
constexpr int MAX_LINKS = 40;
constexpr int NAME_TRIES = 100;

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

// ".NAME.XXXXXX" with six random letters and digits, NAME cut short where the whole would be
// longer than a name may be.
std::string side_name(const std::string& name) {
    static constexpr char LETTERS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(::getpid()) << 16);
        for (unsigned char& c : random) {
            c = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            c ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    // Appended piece by piece: g++ 12 at -O3 takes a chain of + here for overlapping copies.
    std::string out(1, '.');
    out.append(name, 0, NAME_MAX - 8);
    out.push_back('.');
    for (unsigned char c : random) out.push_back(LETTERS[c % (sizeof LETTERS - 1)]);
    return out;
}

// The kernel's rule for protected symbolic links: in a sticky world-writable folder only a link
// of the caller's or of the folder's owner is followed.
bool may_follow(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == folder.st_uid || link.st_uid == ::geteuid();
}

// Write permission from the mode bits, where the kernel cannot be asked through a descriptor.
bool mode_allows_write(const struct stat& st) {
    const uid_t uid = ::geteuid();
    if (uid == 0) return true;
    if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
    bool in_group = st.st_gid == ::getegid();
    gid_t groups[NGROUPS_MAX];
    const int n = ::getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < n && !in_group; ++i) in_group = groups[i] == st.st_gid;
    return (st.st_mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

bool may_write(int fd, const struct stat& st) {
    if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (mode_allows_write(st)) return true;
    errno = EACCES;
    return false;
}

std::string proc_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

bool AtomicOutput::fail(int error, const char* detail) {
    error_ = error;
    detail_ = detail;
    discard();
    errno = error;
    return false;
}

std::string AtomicOutput::reason() const {
    if (error_ == 0) return {};
    std::string text = std::strerror(error_);
    if (detail_ != nullptr) text += std::string(" (") + detail_ + ")";
    return text;
}

bool AtomicOutput::open(const std::string& target) {
    discard();
    error_ = 0;
    detail_ = nullptr;
    write_failed_ = false;
    if (target.empty() || target.back() == '/') return fail(EISDIR);
    if (!find_target(target)) return false;
    return create_temp();
}

// Opens the target's folder and looks at the name there, through the links it may follow, so
// that folder_ and name_ are where the file goes and owner_/mode_ come from what is there now.
bool AtomicOutput::find_target(const std::string& target) {
    if (const int e = open_folder(AT_FDCWD, folder_of(target))) return fail(e);
    name_ = base_of(target);
    for (int links = 0;; ++links) {
        // O_PATH opens nothing for reading or writing: a FIFO cannot block it, a device sees no
        // open, and fstat tells what the name is without following a link.
        const int at = ::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (at < 0) return errno == ENOENT || fail(errno);
        struct stat st {};
        struct stat folder_st {};
        if (::fstat(at, &st) != 0 || ::fstat(folder_, &folder_st) != 0) {
            const int e = errno;
            ::close(at);
            return fail(e);
        }
        if (S_ISLNK(st.st_mode)) {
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
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(at);
            return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        }
        // Renaming over a file needs only the folder's permission; the file's own still rules.
        const bool writable = may_write(at, st);
        const int e = errno;
        ::close(at);
        if (!writable) return fail(e);
        replaces_ = true;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return true;
    }
}

int AtomicOutput::open_replaced() const {
    if (!replaces_ || folder_ < 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd =
        ::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Only the file looked at when the save began: a name swapped since is not read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// Opens `path` (from `base`) as the folder in use, in place of the one before; an errno or 0.
int AtomicOutput::open_folder(int base, const std::string& path) {
    int dir = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = dir >= 0;
    // A folder one may write and search but not list still takes a save.
    if (dir < 0 && errno == EACCES)
        dir = ::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    if (folder_ >= 0) ::close(folder_);
    folder_ = dir;
    folder_readable_ = readable;
    return 0;
}

bool AtomicOutput::create_temp() {
    // A file that replaces another starts private and takes the old one's owner and mode; a
    // new one gets what the umask gives.
    const mode_t create_mode = replaces_ ? 0600 : 0666;
    if (temp_kind_ == TempFile::unnamed_when_supported && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode);
        if (fd_ >= 0) {
            unnamed_ = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail(errno);
        }
    }
    for (int tries = 0; fd_ < 0 && tries < NAME_TRIES; ++tries) {
        const std::string side = side_name(name_);
        fd_ = ::openat(folder_, side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       create_mode);
        if (fd_ >= 0) {
            temp_name_ = side;
            unfinished_ = exit_signals::RemoveOnSignal(folder_, temp_name_);
        } else if (errno != EEXIST) {
            return fail(errno);
        }
    }
    if (fd_ < 0) return fail(EEXIST);
    if (replaces_) {
        // Only root may give a file away; the group may still be kept where the caller is in it.
        const bool given = ::fchown(fd_, owner_, group_) == 0;
        const bool group_kept = given || ::fchown(fd_, static_cast<uid_t>(-1), group_) == 0;
        // A set-id bit belongs to the owner and group it came with.
        mode_t mode = mode_;
        if (!given && owner_ != ::geteuid()) mode &= ~static_cast<mode_t>(S_ISUID);
        if (!group_kept) mode &= ~static_cast<mode_t>(S_ISGID);
        if (::fchmod(fd_, mode) != 0) return fail(errno);
    }
    return true;
}

bool AtomicOutput::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        error_ = EBADF;
        errno = EBADF;
        return false;
    }
    if (write_fully(fd_, bytes)) return true;
    write_failed_ = true;
    error_ = errno;
    return false;
}

// Gives the unnamed file a name: the target's own when nothing is there, else a side name that
// the rename then moves over the target.
bool AtomicOutput::link_in_place() {
    const std::string self = proc_path(fd_);
    if (!replaces_) {
        if (::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            unnamed_ = false;
            return true;
        }
        // Someone put a file there meanwhile: it is replaced like any other.
        if (errno != EEXIST) return false;
    }
    for (int tries = 0; tries < NAME_TRIES; ++tries) {
        const std::string side = side_name(name_);
        if (::linkat(AT_FDCWD, self.c_str(), folder_, side.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_name_ = side;
            unfinished_ = exit_signals::RemoveOnSignal(folder_, temp_name_);
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool AtomicOutput::commit() {
    if (fd_ < 0) {
        error_ = EBADF;
        errno = EBADF;
        return false;
    }
    if (write_failed_) return fail(error_);
    if (::fsync(fd_) != 0) return fail(errno);
    if (unnamed_ && !link_in_place()) return fail(errno);
    if (!temp_name_.empty()) {
        if (::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0)
            return fail(errno);
        temp_name_.clear();
        unfinished_.release();
    }
    // The data is on disk already, and the file in place: a close cannot fail it any more.
    ::close(fd_);
    fd_ = -1;
    // The name reaches the disk with the folder.
    if (folder_readable_) ::fsync(folder_);
    discard();
    return true;
}

void AtomicOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (!temp_name_.empty() && folder_ >= 0) ::unlinkat(folder_, temp_name_.c_str(), 0);
    temp_name_.clear();
    unfinished_.release();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    replaces_ = false;
}
