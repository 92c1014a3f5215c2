/*
 * Drives a keyboard worker that takes queued commands one per cycle, runs the idle job when the
 * queue is empty, and does nothing while there is no keyboard index. Before a command, the worker
 * waits for a pending updater process by polling on its clock, then calls the reopen job. A
 * Recorder supplies the worker's jobs and logs each call in order. Most tests step cycles by hand
 * on a ManualClock. The others start the real thread to check pacing, double starts and how Stop
 * behaves during long waits.
 */
#include "app/keyboard_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace brevant {
namespace {

// Records what each cycle did, in order.
struct Recorder {
    // Guards events because in the threaded tests the jobs run on the worker thread while the test
    // thread takes the log.
    std::mutex mutex;
    std::vector<std::string> events;
    // Atomic because the test thread changes these while the worker thread reads them through the
    // jobs.
    std::atomic<int> device_index{0};
    std::atomic<int> pending{0};
    std::atomic<bool> process_runs{false};

    void Add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    WorkerJobs Jobs() {
        WorkerJobs jobs;
        jobs.device_index = [this] { return device_index.load(); };
        jobs.pending_process = [this] { return pending.load(); };
        jobs.process_running = [this](int) { return process_runs.load(); };
        // Clears pending so that the next cycle does not wait for the same process again.
        jobs.after_pending_process = [this] {
            pending = 0;
            Add("reopen");
        };
        jobs.run_command = [this](int c) { Add("run " + std::to_string(c)); };
        jobs.idle = [this] { Add("idle"); };
        return jobs;
    }
};

TEST(KeyboardWorker, EachCycleRunsOneCommandElseTheIdleJob) {
    CommandQueue queue;
    Recorder r;
    ManualClock clock;
    KeyboardWorker worker(queue, r.Jobs(), &clock);
    queue.Append(kRefreshLists);
    queue.Append(kApplyPresetMode);
    // The snapshot below shows four entries, so two adjacent preset commands become one.
    queue.Append(kApplyPresetMode);  // merged with the one before it
    queue.Append(kUploadKeyMap);
    queue.Append(kApplyPresetMode);  // not next to the other: its own job, after the key map
    EXPECT_EQ(queue.Snapshot(),
              (std::vector<int>{kRefreshLists, kApplyPresetMode, kUploadKeyMap, kApplyPresetMode}));

    // Traced: cycle 1 runs the list refresh ("run 1") and cycle 2 runs the first preset ("run 5").
    // The new preset merges with the one still last in the queue. Cycles 3 to 5 then run the key
    // map ("run 4"), that preset, and the idle job.
    worker.RunCycle();
    EXPECT_EQ(r.Take(), (std::vector<std::string>{"run 1"}));
    worker.RunCycle();
    // A change now finds a preset job last in the queue, and goes with it.
    queue.Append(kApplyPresetMode);
    worker.RunCycle();
    worker.RunCycle();
    worker.RunCycle();
    EXPECT_EQ(r.Take(), (std::vector<std::string>{"run 5", "run 4", "run 5", "idle"}));
}

TEST(KeyboardWorker, WithoutAKeyboardACycleDoesNothingAndKeepsTheQueue) {
    CommandQueue queue;
    Recorder r;
    // An index of -1 means no keyboard. Five cycles log nothing, not even idle, and both commands
    // stay queued in order.
    r.device_index = -1;
    ManualClock clock;
    KeyboardWorker worker(queue, r.Jobs(), &clock);
    queue.Append(kUploadKeyMap);
    queue.Append(kUploadSystemSettings);
    for (int i = 0; i < 5; ++i) worker.RunCycle();
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(queue.Snapshot(), (std::vector<int>{kUploadKeyMap, kUploadSystemSettings}));

    // The first cycle with a keyboard runs the oldest queued command, the key map.
    r.device_index = 0;  // the keyboard is back: the queued work runs
    worker.RunCycle();
    EXPECT_EQ(r.Take(), (std::vector<std::string>{"run 4"}));
}

TEST(KeyboardWorker, WaitsForThePendingUpdaterOnItsClockThenReopensBeforeTheCommand) {
    CommandQueue queue;
    Recorder r;
    r.pending = 4242;
    r.process_runs = true;
    ManualClock clock;
    WorkerJobs jobs = r.Jobs();
    // The updater ends after the worker has looked five times.
    std::atomic<int> looks{0};
    // Reports the process as running on the first five looks and as ended on the sixth. The clock
    // therefore records one poll interval per look that found it running, and only then come the
    // reopen and the command.
    jobs.process_running = [&](int pid) {
        EXPECT_EQ(pid, 4242);
        return ++looks <= 5;
    };
    KeyboardWorker worker(queue, std::move(jobs), &clock);
    queue.Append(kLoadProfile);
    worker.RunCycle();
    EXPECT_EQ(r.Take(), (std::vector<std::string>{"reopen", "run 3"}));
    EXPECT_EQ(clock.slept_ms(), 5 * KeyboardWorker::kProcessPollMs);
}

TEST(KeyboardWorker, StartTwiceStartsOnceAndTheThreadPausesBetweenCycles) {
    CommandQueue queue;
    Recorder r;
    // No clock is passed, so the thread paces itself in real time.
    KeyboardWorker worker(queue, r.Jobs());
    queue.Append(kRefreshLists);
    ASSERT_TRUE(worker.Start());
    // A second Start while running returns false and starts no second thread.
    EXPECT_FALSE(worker.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.running());
    const auto events = r.Take();
    // At least the refresh plus one idle cycle. Staying under 21 events shows the thread pauses
    // between cycles.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "run 1");
    // About 200 ms at one cycle per 30 ms: a handful of idle cycles, not a busy loop.
    EXPECT_LT(events.size(), 1u + 20u);
}

TEST(KeyboardWorker, StopDuringALongJobReturnsWithinItsWaitAndTheJobStillEnds) {
    CommandQueue queue;
    Recorder r;
    WorkerJobs jobs = r.Jobs();
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // Blocks until released, so the thread is still inside the command when Stop is called.
    jobs.run_command = [&](int) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished = true;
    };
    auto worker = std::make_unique<KeyboardWorker>(queue, std::move(jobs));
    queue.Append(kUploadKeyMap);
    ASSERT_TRUE(worker->Start());
    while (queue.size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto start = std::chrono::steady_clock::now();
    // Stop with a 200 ms wait returns false while the job still runs, and comes back well within a
    // second instead of hanging.
    EXPECT_FALSE(worker->Stop(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    release = true;
    // finished being true shows that the job ran to its end rather than being abandoned.
    worker.reset();  // joins once the job is done
    EXPECT_TRUE(finished);
}

// The updater never ends and nothing is queued. The empty log also shows that the wait comes
// before the idle job, and Stop still ends the wait promptly.
TEST(KeyboardWorker, StopEndsTheWaitForAnUpdaterThatNeverEnds) {
    CommandQueue queue;
    Recorder r;
    r.pending = 77;
    r.process_runs = true;
    KeyboardWorker worker(queue, r.Jobs());
    ASSERT_TRUE(worker.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(r.Take().empty());  // no reopen: the updater never ended
}

}  // namespace
}  // namespace brevant
