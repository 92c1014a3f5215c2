// A lock per keyboard shared by every program of this user: an advisory lock (flock) on a file
// in the user's private runtime folder, named after the keyboard's node. A write to the keyboard
// takes several reports in a row (a command, its data chunks, the end and the finish); two
// programs that each send one would interleave them on the wire, and the keyboard would take
// chunks of one command inside another. Whoever holds the lock is alone on the keyboard. The
// kernel drops the lock of a process that ends, so a crash never leaves the keyboard locked.
//
// Turns: a program that wants the keyboard first takes a second lock, the queue file beside the
// lock file, and lets it go once it has the keyboard. A program that writes again and again lets
// the keyboard go between its writes; taking the queue first, it cannot have the keyboard back
// before one that was already waiting had its turn.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace brevant {

class Clock;

// How long a transfer waits for another program's write to end before it gives up. The longest
// write (the whole macro memory at the slowest pause) takes about two seconds.
inline constexpr int kDeviceLockBudgetMs = 5000;
// How often a waiting transfer looks again.
inline constexpr int kDeviceLockPollMs = 2;

class DeviceLockFile {
  public:
    // name: the keyboard's name in the file name ("hidraw3"); characters other than letters,
    // digits, '.', '-' and '_' become '_'. folder: where the lock files live (ends with '/').
    DeviceLockFile(std::string folder, std::string name);
    ~DeviceLockFile();
    DeviceLockFile(const DeviceLockFile&) = delete;
    DeviceLockFile& operator=(const DeviceLockFile&) = delete;

    // Takes the lock, waiting up to budget_ms on the clock. Fails when another process keeps it
    // that long ("... is busy with a write of brevantctl (process 4242)"), or when the file cannot
    // be had: it is a link, another user's, or no regular file (a link is never followed).
    Status Acquire(int budget_ms, Clock* clock = nullptr);
    void Release();
    bool held() const { return held_; }
    const std::string& path() const { return path_; }
    // How long the last Acquire waited, in ms on its clock.
    int64_t last_wait_ms() const { return last_wait_ms_; }

  private:
    // Opens one of the two files (refusing what is not plainly this user's).
    Status OpenFile(const std::string& path, int& fd) const;
    // Takes the flock of fd, waiting until deadline on the clock; false when it is not had.
    Status Take(int fd, const std::string& path, int64_t start, int budget_ms, Clock& time);
    // "brevantctl (process 4242)" from what the holder wrote into the file; empty when unknown.
    std::string Holder() const;

    std::string path_;
    std::string queue_path_;
    int fd_ = -1;
    int queue_fd_ = -1;
    bool held_ = false;
    int64_t last_wait_ms_ = 0;
};

// The folder of the lock files: the private runtime folder (see PrivateRuntimeDir).
Result<std::string> DeviceLockFolder();

}  // namespace brevant
