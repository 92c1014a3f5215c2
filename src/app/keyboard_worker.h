// The keyboard worker: one background thread per keyboard window, the single place where the
// window talks to its keyboard. The window stores a change and appends a WorkerCommand to the
// CommandQueue; each cycle the worker runs one queued command, or, when the queue is empty, the
// idle job of the shown tab, then pauses 30 ms on its clock. It also waits out a firmware
// updater the window has started and then reopens the devices.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevant {

class Clock;

enum WorkerCommand : int {
    kRefreshLists = 1,
    kStartMusicCapture = 2,
    kLoadProfile = 3,
    kUploadKeyMap = 4,
    kApplyPresetMode = 5,
    kUploadCustomLightMode = 6,
    kUploadSystemSettings = 7,
    // Every stored macro to the keyboard (after a save).
    kDownloadMacros = 8,
    // The key tables the focused application asks for (per-application profiles).
    kFollowFocus = 9,
    // Another program (or a command handed over by one) changed the database: the tabs show
    // what is stored now, sending nothing.
    kStoreChanged = 10,
};

const char* WorkerCommandName(int command);

// First in, first out; appended by the window thread and by the worker, taken by the worker.
// A command equal to the last one queued is not queued again: the job that runs then sends what
// is stored, both changes with it. (The window stays usable while a job runs, so changes keep
// coming.)
class CommandQueue {
  public:
    void Append(int command);
    std::optional<int> Take();
    bool empty() const;
    size_t size() const;
    std::vector<int> Snapshot() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::deque<int> queue_;
};

// What one cycle does, supplied by the window.
struct WorkerJobs {
    // The keyboard's device index; -1: no keyboard, the cycle does nothing.
    std::function<int()> device_index;
    // A process id the worker must wait for (a firmware updater), 0 for none.
    std::function<int()> pending_process;
    // Whether that process still runs (null: ProcessRunning).
    std::function<bool(int pid)> process_running;
    // After the pending process has ended: reopen the devices, enable the controls, show the
    // windows, clear the pending id.
    std::function<void()> after_pending_process;
    // Runs one command; any code the window does not know runs nothing.
    std::function<void(int command)> run_command;
    // The idle job of the shown tab.
    std::function<void()> idle;
};

class KeyboardWorker {
  public:
    static constexpr int kIntervalMs = 30;
    static constexpr int kStopWaitMs = 1000;
    // How often the wait for a pending process looks whether it has ended.
    static constexpr int kProcessPollMs = 100;

    // clock: the cadence's clock (null: the real one). The queue must outlive the worker.
    KeyboardWorker(CommandQueue& queue, WorkerJobs jobs, Clock* clock = nullptr);
    // Stops the thread and waits for it to end, however long its current job takes.
    ~KeyboardWorker();
    KeyboardWorker(const KeyboardWorker&) = delete;
    KeyboardWorker& operator=(const KeyboardWorker&) = delete;

    // Starts the thread; false (and nothing done) when it is already running.
    bool Start();
    // Asks the thread to stop and waits at most wait_ms for it. True when it has ended (it is
    // joined); false when its current job is still running: the thread ends after that job and
    // is joined by the destructor.
    bool Stop(int wait_ms = kStopWaitMs);
    bool running() const;
    // True while Stop has been asked for: long waits inside a job give up.
    bool stopping() const;

    // One cycle of the thread body (the thread calls it; tests call it directly).
    void RunCycle();

    // Waits on the worker's clock for ms, or less when Stop is asked for; false when stopped.
    bool Pause(int ms);

    // Any thread: work handed over from outside the window (a command of another program). The
    // next cycle runs it before the queued commands, keyboard or not, one job per cycle. When the
    // worker ends first, `dropped` runs instead (on the thread that ends it).
    void Post(std::function<void()> run, std::function<void()> dropped);

  private:
    void ThreadMain();
    // Ends the posted jobs that will not run.
    void DropPosted();
    struct Posted {
        std::function<void()> run;
        std::function<void()> dropped;
    };
    std::mutex posted_mutex_;
    std::deque<Posted> posted_;
    bool posts_closed_ = false;  // the thread has ended: a job posted now is dropped at once

    CommandQueue& queue_;
    WorkerJobs jobs_;
    Clock* clock_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool stop_requested_ = false;
    bool ended_ = false;
};

}  // namespace brevant
