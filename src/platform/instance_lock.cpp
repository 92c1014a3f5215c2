#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace brevant {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Result InstanceLock::TryAcquire() {
    if (fd_ >= 0) return Result::Acquired;
    problem_.clear();
    if (path_.empty()) {
        problem_ = "there is no folder for the lock file";
        return Result::Unavailable;
    }
    // A link in place of the lock file is refused, never followed (O_NOFOLLOW); anything but a
    // regular file (a FIFO, a device) is refused too, and opening it must not block.
    const int fd =
        ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        problem_ = error == ELOOP
                       ? "the lock file " + path_ + " is a symbolic link, which is not followed"
                       : "the lock file " + path_ + " cannot be opened: " + std::strerror(error);
        return Result::Unavailable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem_ = "the lock file " + path_ + " is not a regular file";
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::HeldElsewhere;
        problem_ = "the lock file " + path_ + " cannot be locked: " + std::strerror(error);
        return Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

}  // namespace brevant
