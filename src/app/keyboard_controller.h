// One keyboard's jobs, whichever front end shows it: the worker thread and its command queue,
// what each command sends, the outcome of every job (a failure is kept until the same job
// succeeds), the sends that did not go through (kept beside the database for the next start),
// and the key profiles that follow the focused application.
//
// The front end gives the view work of the commands (filling its lists, loading what it shows,
// the idle job of the shown tab) as hooks, and learns of outcomes through KeyboardObserver.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/keyboard_state.h"
#include "app/keyboard_worker.h"
#include "keys/app_profiles.h"
#include "platform/result.h"
#include "protocol/colour_frame.h"
#include "store/config_records.h"

namespace brevant {

class Clock;

// Jobs whose failures are kept and shown, beyond the worker commands.
enum JobKey : int {
    kJobTabItem = 100,
    kJobShowKeys = 101,
    kJobProfileDefaults = 102,
    kJobSettingsLoad = 103,
    kJobLayout = 104,
    kJobOpenStore = 105,
    kJobReadBack = 106,
    kJobStream = 107,
    kJobLightsLoad = 108,
    kJobModesLoad = 109,
    kJobPresetLoad = 110,
    kJobMacrosLoad = 111,
    kJobMacroDownload = 112,
    kJobKeyAction = 113,
    kJobMusicLoad = 120,
    kJobMusicFrame = 121,
    // What the program as a whole runs without (the single-instance lock); set at creation.
    kJobProgram = 130,
    kJobUnsent = 131,
    // Changes refused while a message for the same cause was up; cleared once the store
    // answers again.
    kJobRefusedChange = 132,
    // The frames and effects a lighting program sends through the lighting server.
    kJobClientStream = 133,
};

// A program lighting the keyboard through the lighting server; ids are never reused.
struct LightsClient {
    uint64_t id = 0;
    std::string name;
};

// Who lights the keyboard now. The latest to start wins; a start is the custom light or music tab
// shown, a client choosing a mode (its own colours or an effect), or a client's first colours
// while nobody else lights the keyboard and nobody took the lights from it since it connected.
// A client whose lights were taken gets them back only by starting again. Leaving a tab or a
// client going away is not a start: the keyboard's own effect comes back.
enum class LightsHolder { kKeyboard, kWindowTab, kClient };

// What a client holding the lights is shown as.
struct LightsNow {
    LightsHolder holder = LightsHolder::kKeyboard;
    LightsClient client;  // when holder is kClient
    bool direct = false;  // the client's own colours; else `effect` (1 to 19, sent, not stored)
    int effect = 0;
};

// A client's colours are sent again this often while it keeps them and sends nothing new, so
// the keyboard (which holds a streamed frame for a short time only) keeps showing them.
inline constexpr int kClientResendMs = 200;

// How long a store call made on the window thread waits for another program's lock on the
// database before it is refused as busy (the worker's calls wait the store's busy timeout).
inline constexpr int kWindowStoreWaitMs = 250;

// The commands that send something the user changed: kept for the next start when they did
// not go through.
bool IsSendCommand(int command);

class KeyboardObserver {
  public:
    virtual ~KeyboardObserver() = default;
    // Any thread: the reason the status line shows now (empty: nothing failed).
    virtual void StatusChanged(const std::string& shown) = 0;
    // Any thread, no lock held: the client now lighting the keyboard (empty: none).
    virtual void LightsHolderChanged(const std::string& client_name) { (void)client_name; }
};

// The view work of the commands; run on the worker thread.
struct KeyboardViewJobs {
    std::function<void()> refresh_lists;
    std::function<void()> start_music_capture;
    // Loads what the tabs show of the chosen profile (and sends what they send for it).
    std::function<void()> load_profile;
    // The idle job of the shown tab.
    std::function<void()> idle;
    // A process the worker waits for (a firmware updater), 0 for none, and what follows it.
    std::function<int()> pending_process;
    std::function<void()> after_pending_process;
    // The database changed underneath (kStoreChanged): the tabs show what is stored now,
    // keeping what the user has chosen, and send nothing.
    std::function<void()> store_changed;
};

// How often the idle worker looks whether another program changed the database.
inline constexpr int kStoreLookIntervalMs = 250;

class KeyboardController {
  public:
    // state and observer outlive the controller; clock: the worker's cadence (null: real).
    KeyboardController(KeyboardState& state, KeyboardViewJobs view, KeyboardObserver& observer,
                       Clock* clock);
    // Stops the worker, waiting for the job under way however long it takes.
    ~KeyboardController();
    KeyboardController(const KeyboardController&) = delete;
    KeyboardController& operator=(const KeyboardController&) = delete;

    KeyboardWorker& worker() { return *worker_; }

    // The outcome of a job: a failure is kept (and said on stderr once) until the same job
    // succeeds. The status line shows the store's failure to open when there is one, else the
    // latest failure.
    void SetJobStatus(int job, const Status& status);
    std::vector<std::string> JobErrors() const;

    // The start, before the worker starts: the start commands, then what an earlier run could
    // not send (read from beside the database; nothing when the store did not open).
    void QueueStart(bool store_opened);
    // The calling thread is the window's: its store calls wait at most kWindowStoreWaitMs for
    // another program's lock, and a worker call waiting for such a lock gives way to them.
    void SetWindowThread();

    // One message for one cause (window thread). A failure the user is to be told of: true when
    // a message is to show it now (MessageClosed follows when it closes); false when a message
    // for the same cause is up: the failure goes to the status line instead (kJobRefusedChange).
    // A different cause gets its own message.
    bool OpenMessage(const Status& failure);
    void MessageClosed(const Status& failure);
    // What makes two failures the same cause: a busy database is one cause whatever the action;
    // any other failure is its own reason.
    static std::string MessageCause(const Status& failure);
    // Runs one command (the worker's body).
    void RunCommand(int command);
    int64_t commands_run() const { return commands_run_.load(); }
    bool command_running() const { return command_running_.load(); }
    int running_command() const { return running_command_.load(); }
    int64_t idle_runs() const { return idle_runs_.load(); }
    // True once the worker has run a command and has none queued or running.
    bool Settled() const;

    // Stops the worker, letting the job under way finish (at most wait_ms), and keeps the sends
    // that did not go through (failed, still queued, or cut off) for the next start. False when
    // the job did not end in time: it is said on stderr.
    bool StopKeepingUnsent(int wait_ms);

    // Per-application profiles.
    AppProfileFollower& follower() { return follower_; }
    bool following_focus() const { return following_focus_.load(); }
    // Following the focus turned on or off: the worker brings the keyboard in line.
    void SetFollowingFocus(bool on);
    // Any thread: the focus moved; one queued follow-up reads the latest focus.
    void FocusMoved(const FocusedWindow& window);

    // Any thread: a command of another program changed the database through this window's
    // connection (which the look below cannot see); the tabs show it.
    void StoreChangedHere() { state_.queue.Append(kStoreChanged); }
    // Worker thread, when idle: at most every kStoreLookIntervalMs, whether another program
    // committed a change to the database; if so, kStoreChanged is queued.
    void LookForOtherWrites();

    // ---- who lights the keyboard (any thread unless said) ----
    // Window thread: a tab that streams its own frames is shown (true) or left (false).
    void TabStreams(bool streaming);
    // A client's colours for the keys (code and 0x00BBGGRR colour). Streamed, latest wins, while
    // the client holds the lights with its own colours; also a start when nobody holds them
    // (see LightsHolder). False when they are not shown.
    bool ClientFrame(const LightsClient& client, std::span<const FrameKey> keys);
    // The client chose its own colours (direct) or preset effect `effect` (which the caller sends
    // or stores and queues): a start.
    void ClientStarts(const LightsClient& client, bool direct, int effect = 0);
    // The client chose preset effect `effect` (1 to 19) with these settings: a start; the record
    // is sent, nothing stored. Any number of calls between two worker cycles send the latest once.
    void ClientPreset(const LightsClient& client, int effect, const LightModeRecord& record);
    // The client disconnected: when it held the lights, the shown tab's stream or else the
    // keyboard's own effect comes back.
    void ClientGone(uint64_t client_id);
    LightsNow Lights() const;
    // The colours last given by the client holding the lights (empty when none).
    std::vector<FrameKey> ClientColours() const;
    // Worker thread, idle: streams the holding client's colours; true when a client holds the
    // lights (the shown tab's idle job then does not run).
    bool ClientStreamStep();

  private:
    void ForgetResentJob(int command);
    // Under lights_mutex_: the client takes the lights. Returns whether the holder changed.
    bool TakeLightsLocked(const LightsClient& client, bool direct);
    // Under lights_mutex_: the holding client lets go; what the keyboard shows instead is queued.
    void ReleaseClientLocked();
    void SendClientPreset();

    KeyboardState& state_;
    KeyboardViewJobs view_;
    KeyboardObserver& observer_;
    std::unique_ptr<KeyboardWorker> worker_;
    std::atomic<int64_t> commands_run_{0};
    std::atomic<int64_t> idle_runs_{0};
    std::atomic<bool> command_running_{false};
    std::atomic<int> running_command_{0};
    // Sends left over from an earlier run, queued at start; each leaves the file when it went
    // through. Worker thread after the start.
    std::vector<int> resent_jobs_;
    std::string unsent_path_;  // beside the database; empty when it did not open
    mutable std::mutex job_errors_mutex_;
    std::map<int, std::string> job_errors_;  // job -> reason of its last, failed, run
    int last_failed_job_ = 0;
    // The causes of the messages up now (window thread).
    std::vector<std::string> open_messages_;
    AppProfileFollower follower_;
    std::atomic<bool> following_focus_{false};
    std::atomic<bool> focus_queued_{false};
    Clock* clock_ = nullptr;
    // Worker thread: the last look and the database's data version then.
    int64_t looked_at_ms_ = 0;
    bool looked_ = false;
    std::optional<int64_t> data_version_;

    // Who lights the keyboard; never held while sending, storing or telling the observer.
    mutable std::mutex lights_mutex_;
    LightsNow lights_;
    std::set<uint64_t> displaced_;     // clients another start took the lights from
    std::vector<FrameKey> client_keys_;  // the holder's latest colours; reused, not grown
    bool client_frame_new_ = false;
    std::optional<std::pair<int, LightModeRecord>> client_preset_;  // latest, not yet sent
    std::atomic<bool> preset_posted_{false};
    // Worker thread.
    std::vector<FrameKey> sending_keys_;
    ColourFrame client_frame_{};
    int64_t client_sent_ms_ = 0;
    int client_failures_ = 0;
};

}  // namespace brevant
