/*
 * Drives one keyboard: it hands a KeyboardWorker the jobs it runs, carries out the queued commands
 * against the device and the store, and keeps a per-job error map whose chosen entry reaches the
 * observer as the status line. Send jobs that did not go through are written to an unsent-jobs
 * file at stop and queued again at the next start. A second part decides who lights the keyboard,
 * the keyboard itself, a streaming window tab or one outside client, under lights_mutex_; client
 * colours are sent from the worker's idle step and client effects through posted worker jobs.
 * Observer calls are made after the locks are released.
 */
#include "app/keyboard_controller.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/keyboard_tabs.h"
#include "app/lighting_use_cases.h"
#include "app/unsent_jobs.h"
#include "macros/macro_download.h"
#include "platform/clock.h"
#include "protocol/key_colour_image.h"
#include "protocol/key_table.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "store/config_store.h"

namespace brevant {

// Only these commands send to the keyboard; only they are kept in, and taken back from, the
// unsent-jobs file.
bool IsSendCommand(int command) {
    switch (command) {
        case kUploadKeyMap:
        case kApplyPresetMode:
        case kUploadCustomLightMode:
        case kUploadSystemSettings:
        case kDownloadMacros:
            return true;
        default:
            return false;
    }
}

KeyboardController::KeyboardController(KeyboardState& state, KeyboardViewJobs view,
                                       KeyboardObserver& observer, Clock* clock)
    : state_(state), view_(std::move(view)), observer_(observer), clock_(clock) {
    WorkerJobs jobs;
    // Read on each worker pass, so a device index changed after a rescan is used by the next job.
    jobs.device_index = [this] { return state_.device_index.load(); };
    jobs.pending_process = [this] { return view_.pending_process ? view_.pending_process() : 0; };
    jobs.after_pending_process = [this] {
        if (view_.after_pending_process) view_.after_pending_process();
    };
    jobs.run_command = [this](int command) { RunCommand(command); };
    jobs.idle = [this] {
        LookForOtherWrites();
        // The view's idle work runs only when no client holds the lights.
        if (!ClientStreamStep() && view_.idle) view_.idle();
        ++idle_runs_;
    };
    worker_ = std::make_unique<KeyboardWorker>(state_.queue, std::move(jobs), clock);
}

KeyboardController::~KeyboardController() {
    // The worker, which calls back into this object through the jobs above, is destroyed before
    // any other member.
    worker_.reset();
}

void KeyboardController::SetJobStatus(int job, const Status& status) {
    std::string shown;
    {
        std::lock_guard lock(job_errors_mutex_);
        if (status) {
            // An Ok status for a job with no error changes nothing, so the observer is not called.
            if (job_errors_.erase(job) == 0) return;
        } else {
            // The same reason again is printed once; a new or changed reason is printed.
            if (job_errors_.count(job) == 0 || job_errors_[job] != status.reason()) {
                std::fprintf(stderr, "brevant-driver: %s\n", status.reason().c_str());
            }
            job_errors_[job] = status.reason();
            last_failed_job_ = job;
        }
        // A store that did not open explains every later failure: it stays in view.
        auto shownJob = job_errors_.find(kJobOpenStore);
        // Otherwise the latest failure is shown; it may already have been cleared, and then any
        // remaining error is shown.
        if (shownJob == job_errors_.end()) shownJob = job_errors_.find(last_failed_job_);
        if (shownJob == job_errors_.end() && !job_errors_.empty()) shownJob = job_errors_.begin();
        if (shownJob != job_errors_.end()) shown = shownJob->second;
    }
    // Called after the lock is released, with "" once no error is left.
    observer_.StatusChanged(shown);
}

std::vector<std::string> KeyboardController::JobErrors() const {
    std::lock_guard lock(job_errors_mutex_);
    std::vector<std::string> errors;
    for (const auto& [job, reason] : job_errors_) errors.push_back(reason);
    return errors;
}

void KeyboardController::QueueStart(bool store_opened) {
    state_.queue.Append(kRefreshLists);
    state_.queue.Append(kStartMusicCapture);
    state_.queue.Append(kLoadProfile);
    // What an earlier run could not send goes out again after the start.
    if (!store_opened) return;
    // Where the database stands as the tabs are loaded: a change another program makes from
    // now on is seen (before the worker starts, so the worker alone uses it after).
    if (auto version = state_.store->DataVersion()) data_version_ = *version;
    unsent_path_ = UnsentJobsPath(state_.store->database_path());
    const auto unsent = ReadUnsentJobs(unsent_path_);
    if (!unsent) SetJobStatus(kJobUnsent, unsent.status());
    // Only send commands from the file are queued; each is remembered so that its first success
    // removes it from the file.
    for (int job : unsent ? *unsent : std::vector<int>{}) {
        if (!IsSendCommand(job)) continue;
        resent_jobs_.push_back(job);
        state_.queue.Append(job);
    }
}

void KeyboardController::SetWindowThread() {
    if (state_.store != nullptr)
        state_.store->SetQuickThread(std::this_thread::get_id(), kWindowStoreWaitMs);
}

std::string KeyboardController::MessageCause(const Status& failure) {
    if (!failure.Is(ErrorCode::kBusy)) return failure.reason();
    // "cannot <action>: the database <file> is busy (...)": the part after the action.
    const std::string& reason = failure.reason();
    const size_t colon = reason.find(": ");
    // "cannot save: the database x is busy (...)" gives "the database x is busy (...)", so busy
    // failures of different actions count as one message; without ": " the whole reason is kept.
    return colon == std::string::npos ? reason : reason.substr(colon + 2);
}

bool KeyboardController::OpenMessage(const Status& failure) {
    const std::string cause = MessageCause(failure);
    // A message with the same cause already open is not shown twice: the failure goes to the
    // status line instead, and false tells the caller to show nothing.
    if (std::find(open_messages_.begin(), open_messages_.end(), cause) != open_messages_.end()) {
        SetJobStatus(kJobRefusedChange, failure);
        return false;
    }
    open_messages_.push_back(cause);
    return true;
}

void KeyboardController::MessageClosed(const Status& failure) {
    const auto at = std::find(open_messages_.begin(), open_messages_.end(), MessageCause(failure));
    // Only one matching entry is removed.
    if (at != open_messages_.end()) open_messages_.erase(at);
}

void KeyboardController::RunCommand(int command) {
    // Set before the job runs, so a stop that times out can tell which job was under way.
    command_running_ = true;
    running_command_ = command;
    const DeviceTarget target = state_.Target();
    ConfigStore& store = *state_.store;
    // Commands that set no status, such as the view jobs, report Ok.
    Status status = Status::Ok();
    switch (command) {
        case kRefreshLists:
            if (view_.refresh_lists) view_.refresh_lists();
            break;
        case kStartMusicCapture:
            if (view_.start_music_capture) view_.start_music_capture();
            break;
        case kLoadProfile:
            if (view_.load_profile) view_.load_profile();
            // Loading sent the preset effect again; on the painting tab the keyboard shows the
            // painting, so it goes after it.
            if (state_.current_tab.load() == kTabCustomLightMode) {
                state_.queue.Append(kUploadCustomLightMode);
            }
            break;
        case kUploadKeyMap: {
            const int chosen = state_.key_profile.load();
            status = UploadKeyMap(target, store, chosen, *state_.Layout());
            if (status) {
                follower_.Chosen(chosen);
                // A window of another application may still have the focus.
                if (following_focus_.load()) state_.queue.Append(kFollowFocus);
            }
            break;
        }
        case kFollowFocus:
            focus_queued_ = false;
            // The flag is cleared before following, so a focus move while this job runs queues
            // another one.
            status = follower_.Follow(store, following_focus_.load(), [&](int profile) {
                return UploadKeyMap(target, store, profile, *state_.Layout());
            });
            break;
        case kApplyPresetMode: {
            auto selected = store.ReadSelectedLightMode(state_.config_profile);
            status = selected ? ApplyPresetMode(target, store, state_.config_profile, *selected)
                              : selected.status();
            break;
        }
        case kUploadCustomLightMode: {
            auto uploaded = UploadCustomLightMode(target, store, state_.config_profile,
                                                  LightIndexMap::FromLayout(*state_.Layout()));
            status = uploaded ? uploaded->result.status() : uploaded.status();
            break;
        }
        case kDownloadMacros: {
            auto downloaded = DownloadMacros(store, target);
            status = downloaded ? downloaded->status() : downloaded.status();
            break;
        }
        case kUploadSystemSettings:
            status = state_.settings.Send(target, store);
            break;
        case kStoreChanged:
            if (view_.store_changed) view_.store_changed();
            break;
        default:
            break;
    }
    // A failed job is not repeated; the next change sends everything again. Until a later run
    // of the same job succeeds, the status line says what did not reach the keyboard.
    if (command >= kUploadKeyMap) SetJobStatus(command, status);
    // Each success removes one remembered resent job from the unsent file.
    if (status && IsSendCommand(command)) ForgetResentJob(command);
    ++commands_run_;
    running_command_ = 0;
    command_running_ = false;
}

void KeyboardController::LookForOtherWrites() {
    if (state_.store == nullptr || !state_.store->opened()) return;
    const int64_t now = ClockOr(clock_).NowMs();
    // Looks at most once per kStoreLookIntervalMs; the first call always looks.
    if (looked_ && now - looked_at_ms_ < kStoreLookIntervalMs) return;
    looked_ = true;
    looked_at_ms_ = now;
    const auto version = state_.store->DataVersion();
    if (!version) return;  // a busy or failing database is looked at again next time
    // The store answers: what was refused meanwhile has been told.
    SetJobStatus(kJobRefusedChange, Status::Ok());
    // The first version read is only recorded; later, version 7 followed by 8 queues
    // kStoreChanged.
    const bool changed = data_version_ && *data_version_ != *version;
    data_version_ = *version;
    if (changed) state_.queue.Append(kStoreChanged);
}

bool KeyboardController::Settled() const {
    // Settled needs at least one command run, none running and nothing queued.
    return commands_run_.load() > 0 && !command_running_.load() && state_.queue.empty();
}

void KeyboardController::ForgetResentJob(int command) {
    const auto at = std::find(resent_jobs_.begin(), resent_jobs_.end(), command);
    if (at == resent_jobs_.end()) return;
    resent_jobs_.erase(at);
    // The file is rewritten without the job, and a failed write shows under kJobUnsent.
    SetJobStatus(kJobUnsent, WriteUnsentJobs(unsent_path_, resent_jobs_));
}

void KeyboardController::SetFollowingFocus(bool on) {
    following_focus_ = on;
    // Off (or a source that did not start): the chosen profile goes back to the keyboard.
    state_.queue.Append(kFollowFocus);
}

void KeyboardController::FocusMoved(const FocusedWindow& window) {
    if (follower_.SetFocus(window) && !focus_queued_.exchange(true)) {
        state_.queue.Append(kFollowFocus);
    }
}

bool KeyboardController::StopKeepingUnsent(int wait_ms) {
    const bool ended = worker_->Stop(wait_ms);
    std::vector<int> unsent;
    // Keeps each send command once, in the order first met.
    const auto keep = [&unsent](int job) {
        if (IsSendCommand(job) && std::find(unsent.begin(), unsent.end(), job) == unsent.end()) {
            unsent.push_back(job);
        }
    };
    if (!ended) {
        // The job still running when the wait ran out is kept, since it may not have reached the
        // keyboard.
        keep(running_command_.load());
        std::fprintf(stderr,
                     "brevant-driver: the keyboard did not finish %s in %d ms; it is sent again "
                     "at the next start\n",
                     WorkerCommandName(running_command_.load()), wait_ms);
    }
    {
        std::lock_guard lock(job_errors_mutex_);
        // Failed send jobs are kept; the other ids in the map are not send commands and are
        // dropped.
        for (const auto& [job, reason] : job_errors_) keep(job);
    }
    // Then what was still queued: queue [kUploadKeyMap, kRefreshLists, kUploadKeyMap] with an
    // error for kDownloadMacros gives [kDownloadMacros, kUploadKeyMap].
    for (int job : state_.queue.Snapshot()) keep(job);
    // The path was taken at the start: the store may be busy with the job that did not end.
    if (!unsent_path_.empty()) {
        // An empty list is written too, so the file no longer holds jobs that have since gone
        // through.
        const Status kept = WriteUnsentJobs(unsent_path_, unsent);
        if (!kept) std::fprintf(stderr, "brevant-driver: %s\n", kept.reason().c_str());
    }
    return ended;
}

// ---- who lights the keyboard ----

namespace {

// After this many failed client frames in a row the status line says so.
constexpr int kClientFailuresShown = 10;

}  // namespace

// Called with lights_mutex_ held. A different client that held the lights is added to displaced_,
// which keeps its frames from taking them back; the taker is removed from it. Returns true when
// the holder changed.
bool KeyboardController::TakeLightsLocked(const LightsClient& client, bool direct) {
    const bool same = lights_.holder == LightsHolder::kClient && lights_.client.id == client.id;
    if (lights_.holder == LightsHolder::kClient && !same) displaced_.insert(lights_.client.id);
    displaced_.erase(client.id);
    if (!same) {
        // The previous holder's colours are not this client's.
        client_keys_.clear();
        client_frame_new_ = false;
        client_preset_.reset();
    }
    lights_.holder = LightsHolder::kClient;
    lights_.client = client;
    lights_.direct = direct;
    if (direct) {
        lights_.effect = 0;
        client_preset_.reset();
        // Colours the client gave before are shown at once.
        client_frame_new_ = !client_keys_.empty();
    }
    return !same;
}

void KeyboardController::ReleaseClientLocked() {
    client_keys_.clear();
    client_frame_new_ = false;
    client_preset_.reset();
    lights_ = LightsNow{};
    const int tab = state_.current_tab.load();
    // On a streaming tab the tab takes the lights at once and nothing is queued.
    if (tab == kTabCustomLight || tab == kTabMusic) {
        lights_.holder = LightsHolder::kWindowTab;
        return;
    }
    // What the shown tab would show after a streaming tab: the preset effect, or the painting.
    for (int command : CommandsOnTabSwitch(kTabCustomLight, tab)) state_.queue.Append(command);
}

void KeyboardController::TabStreams(bool streaming) {
    bool client_lost = false;
    {
        std::lock_guard lock(lights_mutex_);
        if (streaming) {
            // A client that loses the lights to a tab is displaced and its colours dropped.
            if (lights_.holder == LightsHolder::kClient) {
                displaced_.insert(lights_.client.id);
                client_lost = true;
                client_keys_.clear();
                client_frame_new_ = false;
                client_preset_.reset();
            }
            lights_ = LightsNow{};
            lights_.holder = LightsHolder::kWindowTab;
        } else if (lights_.holder == LightsHolder::kWindowTab) {
            lights_.holder = LightsHolder::kKeyboard;
        }
    }
    if (client_lost) observer_.LightsHolderChanged("");
}

bool KeyboardController::ClientFrame(const LightsClient& client, std::span<const FrameKey> keys) {
    bool started = false;
    {
        std::lock_guard lock(lights_mutex_);
        const bool holds =
            lights_.holder == LightsHolder::kClient && lights_.client.id == client.id;
        if (!holds) {
            // A client that does not hold the lights gets them with a frame only while the
            // keyboard holds them and it was not displaced; otherwise the frame is refused
            // (false).
            if (lights_.holder != LightsHolder::kKeyboard || displaced_.count(client.id) != 0) {
                return false;
            }
            started = TakeLightsLocked(client, true);
        } else if (!lights_.direct) {
            // Colours after an effect: the client's own colours again.
            lights_.direct = true;
            lights_.effect = 0;
            client_preset_.reset();
        }
        client_keys_.assign(keys.begin(), keys.end());
        // Stored only; the worker's idle step sends it.
        client_frame_new_ = true;
    }
    if (started) observer_.LightsHolderChanged(client.name);
    return true;
}

void KeyboardController::ClientStarts(const LightsClient& client, bool direct, int effect) {
    bool changed = false;
    {
        std::lock_guard lock(lights_mutex_);
        changed = TakeLightsLocked(client, direct);
        // With direct the effect stays 0, as TakeLightsLocked set it.
        if (!direct) lights_.effect = effect;
    }
    if (changed) observer_.LightsHolderChanged(client.name);
}

void KeyboardController::ClientPreset(const LightsClient& client, int effect,
                                      const LightModeRecord& record) {
    bool changed = false;
    {
        std::lock_guard lock(lights_mutex_);
        changed = TakeLightsLocked(client, false);
        lights_.effect = effect;
        // Only the latest effect is kept; a later one replaces it before it is sent.
        client_preset_.emplace(effect, record);
    }
    if (changed) observer_.LightsHolderChanged(client.name);
    // One job sends the latest effect, however many arrive before it runs.
    if (!preset_posted_.exchange(true)) {
        // The second callable clears the flag as well.
        worker_->Post([this] { SendClientPreset(); }, [this] { preset_posted_ = false; });
    }
}

void KeyboardController::SendClientPreset() {
    // Cleared before the preset is taken, so an effect arriving during the send posts a new job.
    preset_posted_ = false;
    std::optional<std::pair<int, LightModeRecord>> preset;
    {
        std::lock_guard lock(lights_mutex_);
        preset.swap(client_preset_);
    }
    // Without a connected device the taken preset is dropped.
    if (!preset || state_.device_index.load() < 0) return;
    const Status sent =
        SendLightModeRecord(state_.Target(), BuildLightModePacket(preset->first, preset->second))
            .status();
    SetJobStatus(kJobClientStream, sent);
}

void KeyboardController::ClientGone(uint64_t client_id) {
    bool released = false;
    {
        std::lock_guard lock(lights_mutex_);
        displaced_.erase(client_id);
        if (lights_.holder == LightsHolder::kClient && lights_.client.id == client_id) {
            ReleaseClientLocked();
            released = true;
        }
    }
    if (released) observer_.LightsHolderChanged("");
}

LightsNow KeyboardController::Lights() const {
    std::lock_guard lock(lights_mutex_);
    return lights_;
}

std::vector<FrameKey> KeyboardController::ClientColours() const {
    std::lock_guard lock(lights_mutex_);
    return client_keys_;
}

bool KeyboardController::ClientStreamStep() {
    const int64_t now = ClockOr(clock_).NowMs();
    {
        std::lock_guard lock(lights_mutex_);
        // false only when no client holds the lights, which lets the view's idle work run.
        if (lights_.holder != LightsHolder::kClient) return false;
        if (!lights_.direct || client_keys_.empty()) return true;
        // An unchanged frame is sent again once kClientResendMs has passed since the last send.
        if (!client_frame_new_ && now - client_sent_ms_ < kClientResendMs) return true;
        // The keys are copied under the lock and sent outside it, so new frames are not held up by
        // the send.
        sending_keys_.assign(client_keys_.begin(), client_keys_.end());
        client_frame_new_ = false;
    }
    const Status sent = SendCustomLightKeys(state_, sending_keys_, client_frame_).status();
    // The keyboard holds a frame from its end on.
    client_sent_ms_ = ClockOr(clock_).NowMs();
    if (sent) {
        client_failures_ = 0;
        SetJobStatus(kJobClientStream, sent);
    } else if (++client_failures_ >= kClientFailuresShown) {
        SetJobStatus(kJobClientStream, sent);
    }
    return true;
}

}  // namespace brevant
