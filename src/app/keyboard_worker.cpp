/*
 * Runs one worker thread that repeats a cycle and then pauses, ending when a stop is requested. A
 * cycle runs one posted function if any is waiting. Otherwise, when a device is present, it waits
 * out a pending process, then runs one queued command or the idle job. Stop, or destruction, calls
 * every posted function's dropped callback and closes posting until the next Start. CommandQueue
 * is a mutex-guarded FIFO that skips a command equal to the last one queued.
 */
#include "app/keyboard_worker.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/process.h"

namespace brevant {

const char* WorkerCommandName(int command) {
    switch (command) {
        case kRefreshLists: return "RefreshLists";
        case kStartMusicCapture: return "StartMusicCapture";
        case kLoadProfile: return "LoadProfile";
        case kUploadKeyMap: return "UploadKeyMap";
        case kApplyPresetMode: return "ApplyPresetMode";
        case kUploadCustomLightMode: return "UploadCustomLightMode";
        case kUploadSystemSettings: return "UploadSystemSettings";
        case kDownloadMacros: return "DownloadMacros";
        case kFollowFocus: return "FollowFocus";
        case kStoreChanged: return "StoreChanged";
        default: return "unknown";
    }
}

void CommandQueue::Append(int command) {
    std::lock_guard lock(mutex_);
    // Each job sends what is stored when it runs: a change that finds the same job last in the
    // queue reaches the keyboard with it.
    if (!queue_.empty() && queue_.back() == command) return;
    queue_.push_back(command);
}

std::optional<int> CommandQueue::Take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    const int command = queue_.front();
    queue_.pop_front();
    return command;
}

bool CommandQueue::empty() const {
    std::lock_guard lock(mutex_);
    return queue_.empty();
}

size_t CommandQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<int> CommandQueue::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

void CommandQueue::Clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

KeyboardWorker::KeyboardWorker(CommandQueue& queue, WorkerJobs jobs, Clock* clock)
    : queue_(queue), jobs_(std::move(jobs)), clock_(clock) {}

KeyboardWorker::~KeyboardWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    changed_.notify_all();
    // The destructor waits for the thread without a time limit, then drops any posts it never ran.
    if (thread_.joinable()) thread_.join();
    DropPosted();
}

void KeyboardWorker::Post(std::function<void()> run, std::function<void()> dropped) {
    {
        std::lock_guard lock(posted_mutex_);
        if (!posts_closed_) {
            posted_.push_back({std::move(run), std::move(dropped)});
            return;
        }
    }
    // The dropped callback runs outside the lock, so it can post again without deadlock; that post
    // is dropped at once.
    if (dropped) dropped();
}

void KeyboardWorker::DropPosted() {
    std::deque<Posted> left;
    {
        std::lock_guard lock(posted_mutex_);
        // The posts are swapped out under the lock, and their callbacks run after it is released.
        left.swap(posted_);
        posts_closed_ = true;
    }
    for (Posted& job : left) {
        if (job.dropped) job.dropped();
    }
}

bool KeyboardWorker::Start() {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    // Once running_ is false, the old thread has set its flags and is only returning, so this join
    // is brief.
    if (thread_.joinable()) thread_.join();  // a thread stopped earlier has ended by now
    running_ = true;
    stop_requested_ = false;
    ended_ = false;
    {
        std::lock_guard posts(posted_mutex_);
        posts_closed_ = false;
    }
    thread_ = std::thread([this] { ThreadMain(); });
    return true;
}

bool KeyboardWorker::Stop(int wait_ms) {
    std::unique_lock lock(mutex_);
    // This covers the case where the worker was never started or was already joined.
    if (!running_ && !thread_.joinable()) return true;
    stop_requested_ = true;
    changed_.notify_all();
    const bool ended =
        changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return ended_; });
    // On a timeout the thread keeps running with the stop requested, and a later Stop or the
    // destructor joins it.
    if (!ended) return false;
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    DropPosted();
    return true;
}

bool KeyboardWorker::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool KeyboardWorker::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_requested_;
}

bool KeyboardWorker::Pause(int ms) {
    if (clock_ != nullptr) {
        // An injected clock decides how long the pause is; a stop still ends the loop after it.
        clock_->SleepMs(ms);
        return !stopping();
    }
    const auto deadline = PacedDeadline(ms);
    std::unique_lock lock(mutex_);
    // The wait ends early when a stop is requested, and then the method returns false.
    const bool stopped = changed_.wait_until(lock, deadline, [this] { return stop_requested_; });
    if (!stopped) PacedWake(deadline);
    return !stopped;
}

void KeyboardWorker::ThreadMain() {
    while (!stopping()) {
        RunCycle();
        if (!Pause(kIntervalMs)) break;
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    // ended_ is set under the mutex and notified, so a Stop waiting in wait_for sees it.
    ended_ = true;
    changed_.notify_all();
}

void KeyboardWorker::RunCycle() {
    std::optional<Posted> posted;
    {
        std::lock_guard lock(posted_mutex_);
        if (!posted_.empty()) {
            posted = std::move(posted_.front());
            posted_.pop_front();
        }
    }
    if (posted) {
        posted->run();
        // A posted job uses up the whole cycle; queued commands wait for the next cycle, after the
        // interval pause.
        return;
    }
    // Without a device, only posted jobs run; queued commands stay in the queue.
    if (!jobs_.device_index || jobs_.device_index() == -1) return;
    if (const int pid = jobs_.pending_process ? jobs_.pending_process() : 0; pid != 0) {
        // The wait has no time limit, but a stop ends it.
        const auto runs = [&] {
            return jobs_.process_running ? jobs_.process_running(pid) : ProcessRunning(pid);
        };
        while (runs()) {
            // A stop during this wait returns without the after-process job and without taking a
            // command.
            if (!Pause(kProcessPollMs)) return;
        }
        if (jobs_.after_pending_process) jobs_.after_pending_process();
    }
    if (std::optional<int> command = queue_.Take()) {
        // At most one command runs per cycle.
        if (jobs_.run_command) jobs_.run_command(*command);
        return;
    }
    if (jobs_.idle) jobs_.idle();
}

}  // namespace brevant
