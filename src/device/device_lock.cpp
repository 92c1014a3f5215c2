/*
 * Makes writes to one keyboard take turns across this user's processes, using flock on two files
 * in the private runtime folder. Acquire opens both files with ownership checks, then takes the
 * queue lock and the keyboard lock within one shared time budget. It then drops the queue lock and
 * writes the holder's name into the keyboard file. Release unlocks only the keyboard file. Both
 * descriptors stay open until destruction, so a later Acquire reuses them.
 */
#include "device/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/clock.h"
#include "platform/xdg_paths.h"

namespace brevant {
namespace {

// "hid raw/3" becomes "hid_raw_3", and an empty name becomes "keyboard", so the name can never add
// a folder to the lock file's path.
std::string SafeName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe.empty() ? "keyboard" : safe;
}

std::string OwnProgramName() {
    // /proc/self/comm holds the process name followed by a newline, which getline drops.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "a program" : name;
}

}  // namespace

Result<std::string> DeviceLockFolder() {
    return PrivateRuntimeDir("brevant-driver");
}

DeviceLockFile::DeviceLockFile(std::string folder, std::string name)
    : path_(folder + "brevant-keyboard-" + SafeName(name) + ".lock"),
      queue_path_(std::move(folder) + "brevant-keyboard-" + SafeName(name) + ".queue") {}

DeviceLockFile::~DeviceLockFile() {
    Release();
    if (fd_ >= 0) ::close(fd_);
    if (queue_fd_ >= 0) ::close(queue_fd_);
}

Status DeviceLockFile::OpenFile(const std::string& path, int& fd_out) const {
    // A descriptor that is already open is kept, so an Acquire after a Release does not open the
    // file again.
    if (fd_out >= 0) return Status::Ok();
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link. A new file is created with mode
    // 0600, so only this user can read or write it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return Status::Fail("the keyboard's lock file " + path + " is a link");
        return Status::Fail("cannot open the keyboard's lock file " + path + ": " +
                            std::strerror(errno));
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::string("cannot examine it: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem = "it is no regular file";
    } else if (st.st_uid != ::geteuid()) {
        problem = "it belongs to user " + std::to_string(st.st_uid);
    }
    if (!problem.empty()) {
        ::close(fd);
        return Status::Fail("refused the keyboard's lock file " + path + ": " + problem);
    }
    fd_out = fd;
    return Status::Ok();
}

std::string DeviceLockFile::Holder() const {
    char text[128] = {};
    // pread at offset 0 leaves the file position alone; at most 127 bytes are read, and the text
    // is cut at its first newline.
    const ssize_t n = ::pread(fd_, text, sizeof(text) - 1, 0);
    if (n <= 0) return {};
    std::string holder(text, static_cast<size_t>(n));
    if (const size_t end = holder.find('\n'); end != std::string::npos) holder.resize(end);
    return holder;
}

Status DeviceLockFile::Take(int fd, const std::string& path, int64_t start, int budget_ms,
                            Clock& time) {
    // The non-blocking flock is polled rather than left to block, so the wait can end at the
    // budget. EINTR simply tries again.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return Status::Fail("cannot lock the keyboard's lock file " + path + ": " +
                                std::strerror(errno));
        }
        // start is shared by both Take calls, so time spent in the queue counts against the
        // keyboard's lock too: with a budget of 5000 ms and 4000 ms spent queueing, the keyboard
        // lock gets 1000 ms.
        if (time.NowMs() - start >= budget_ms) {
            last_wait_ms_ = time.NowMs() - start;
            const std::string holder = Holder();
            return Status::Fail(ErrorCode::kBusy,
                                "the keyboard is busy with a write of " +
                                    (holder.empty() ? std::string("another program") : holder) +
                                    " for longer than " + std::to_string(budget_ms) + " ms");
        }
        time.SleepMs(kDeviceLockPollMs);
    }
    return Status::Ok();
}

Status DeviceLockFile::Acquire(int budget_ms, Clock* clock) {
    last_wait_ms_ = 0;
    // A lock already held returns at once, with last_wait_ms_ already reset to 0.
    if (held_) return Status::Ok();
    if (Status opened = OpenFile(path_, fd_); !opened) return opened;
    if (Status opened = OpenFile(queue_path_, queue_fd_); !opened) return opened;
    Clock& time = ClockOr(clock);
    const int64_t start = time.NowMs();
    // In the queue first, then the keyboard; the queue is let go at once.
    if (Status queued = Take(queue_fd_, queue_path_, start, budget_ms, time); !queued) {
        return queued;
    }
    const Status taken = Take(fd_, path_, start, budget_ms, time);
    ::flock(queue_fd_, LOCK_UN);
    // The queue lock was dropped before this check, so it is let go whether the keyboard lock was
    // taken or not.
    if (!taken) return taken;
    last_wait_ms_ = time.NowMs() - start;
    held_ = true;
    // Who holds it, for a program that waits in vain.
    const std::string holder =
        OwnProgramName() + " (process " + std::to_string(::getpid()) + ")\n";
    // The file is truncated first so that a shorter name leaves no tail of the last holder's text.
    // The write's result is ignored, since the text only feeds the busy message.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, holder.data(), holder.size(), 0);
    }
    return Status::Ok();
}

void DeviceLockFile::Release() {
    if (!held_) return;
    // Only the keyboard lock is dropped; the descriptor stays open for the next Acquire.
    held_ = false;
    ::flock(fd_, LOCK_UN);
}

}  // namespace brevant
