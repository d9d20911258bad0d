#include "files/atomic_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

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

// The mode a new file would be given, read without changing the process's umask.
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            unsigned mask = 022;
            status >> std::oct >> mask;
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

}  // namespace

bool AtomicOutput::open(const std::string& target) {
    discard();
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    // O_PATH opens nothing for reading or writing: a FIFO cannot block it, a device sees no
    // open, and fstat tells what the name is.
    struct stat existing {};
    bool replaces = false;
    const int probe = ::open(target.c_str(), O_PATH | O_CLOEXEC);
    if (probe >= 0) {
        const int rc = ::fstat(probe, &existing);
        ::close(probe);
        if (rc != 0) return false;
        if (!S_ISREG(existing.st_mode)) {
            errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        replaces = true;
        // Renaming over a file needs only the folder's permission; the file's own still rules.
        if (::access(target.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }

    target_path_ = target;
    if (replaces) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr) target_path_ = resolved;
    }
    std::string temp = folder_of(target_path_) + "/." + base_of(target_path_) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    temp_path_ = temp;
    unfinished_ = exit_signals::RemoveOnSignal(temp_path_);
    if (replaces) {
        // Best effort for the owner: only root may give a file away.
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
        }
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        ::fchmod(fd_, new_file_mode());
    }
    return true;
}

bool AtomicOutput::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = ::fsync(fd_) == 0;
    int saved = errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    fd_ = -1;
    if (ok && ::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        unfinished_.release();
        errno = saved;
        return false;
    }
    temp_path_.clear();
    unfinished_.release();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folder_of(target_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void AtomicOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    unfinished_.release();
}
