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
    // Unavailable: no path, or the lock file cannot be created or is a link (the caller runs
    // without the guarantee).
    Result TryAcquire();
    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace brevant
