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

constexpr int NAME_TRIES = 100;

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

// Looks the name up through its folder, so that the folder and the name are where the file goes
// and owner_/mode_ come from what is there now.
bool AtomicOutput::find_target(const std::string& target) {
    if (!entry_.find(target)) return fail(entry_.error(), entry_.detail());
    name_ = entry_.name();
    if (!entry_.existing()) return true;
    const struct stat& st = *entry_.existing();
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int at = ::openat(entry_.folder(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) return fail(errno);
    // Renaming over a file needs only the folder's permission; the file's own still rules.
    struct stat now {};
    const bool same = ::fstat(at, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    const bool writable = same && may_write(at, st);
    const int e = same ? errno : ESTALE;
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

int AtomicOutput::open_replaced() const {
    if (!replaces_ || entry_.folder() < 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::openat(entry_.folder(), name_.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

bool AtomicOutput::create_temp() {
    // A file that replaces another starts private and takes the old one's owner and mode; a
    // new one gets what the umask gives.
    const mode_t create_mode = replaces_ ? 0600 : 0666;
    if (temp_kind_ == TempFile::unnamed_when_supported && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::openat(entry_.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode);
        if (fd_ >= 0) {
            unnamed_ = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail(errno);
        }
    }
    for (int tries = 0; fd_ < 0 && tries < NAME_TRIES; ++tries) {
        const std::string side = side_name(name_);
        fd_ = ::openat(entry_.folder(), side.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd_ >= 0) {
            temp_name_ = side;
            unfinished_ = exit_signals::RemoveOnSignal(entry_.folder(), temp_name_);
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
        if (disk_.linkat(AT_FDCWD, self.c_str(), entry_.folder(), name_.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
            unnamed_ = false;
            return true;
        }
        // Someone put a file there meanwhile: it is replaced like any other.
        if (errno != EEXIST) return false;
    }
    for (int tries = 0; tries < NAME_TRIES; ++tries) {
        const std::string side = side_name(name_);
        if (disk_.linkat(AT_FDCWD, self.c_str(), entry_.folder(), side.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
            temp_name_ = side;
            unfinished_ = exit_signals::RemoveOnSignal(entry_.folder(), temp_name_);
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
    if (disk_.fsync(fd_) != 0) return fail(errno);
    if (unnamed_ && !link_in_place()) return fail(errno);
    if (!temp_name_.empty()) {
        if (disk_.renameat(entry_.folder(), temp_name_.c_str(), entry_.folder(), name_.c_str()) !=
            0)
            return fail(errno);
        temp_name_.clear();
        unfinished_.release();
    }
    // The data is on disk already, and the file in place: a close cannot fail it any more.
    ::close(fd_);
    fd_ = -1;
    // The name reaches the disk with the folder.
    if (entry_.folder_readable()) disk_.fsync(entry_.folder());
    discard();
    return true;
}

void AtomicOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (!temp_name_.empty() && entry_.folder() >= 0)
        ::unlinkat(entry_.folder(), temp_name_.c_str(), 0);
    temp_name_.clear();
    unfinished_.release();
    entry_.close();
    replaces_ = false;
}
