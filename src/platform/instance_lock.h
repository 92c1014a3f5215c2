// Single-instance lock: an advisory lock on a file in the user's private runtime folder (see
// PrivateRuntimeDir). The kernel releases it when the process ends, so a crash never leaves a
// stale lock behind.
#pragma once

#include <string>

namespace brevant {

class InstanceLock {
  public:
    explicit InstanceLock(std::string path) : path_(std::move(path)) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired = 1, HeldElsewhere, Unavailable };
    // Unavailable: no path, or the lock file cannot be created, is a link (never followed) or
    // is no regular file; problem() then says why. The caller runs without the guarantee and
    // must say so.
    Result TryAcquire();
    bool held() const { return fd_ >= 0; }
    // Why the last TryAcquire gave Unavailable, naming the file; empty otherwise.
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string problem_;
    int fd_ = -1;
};

}  // namespace brevant
