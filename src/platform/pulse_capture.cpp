/*
 * Runs the PulseAudio client on its own threaded mainloop. Start calls Connect, and from then on
 * callbacks on the capture thread drive everything: a ready context subscribes to server and
 * output events and calls Refresh, which reads the server info and then the output list, and the
 * end of the list publishes the device names and calls OpenStream. Context failure arms a
 * one-second timer that calls Connect again. Read callbacks copy samples into pending_, and Drain
 * hands them to another thread packet by packet.
 */
#include "platform/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace brevant {
namespace {

constexpr pa_sample_spec kCaptureSpec = {PA_SAMPLE_FLOAT32LE, 48000, 2};
constexpr pa_usec_t kFragmentUsec = 10000;   // about 10 ms a packet, not 2-second bursts
constexpr pa_usec_t kReconnectUsec = 1000000;  // a missing server is looked for once a second

// RAII for the mainloop lock of a thread other than the capture thread.
class MainloopLock {
  public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
    }
    ~MainloopLock() {
        if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
    }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

const char* SoundStateName(SoundState state) {
    switch (state) {
        case SoundState::kStopped: return "stopped";
        case SoundState::kConnecting: return "connecting";
        case SoundState::kCapturing: return "capturing";
        case SoundState::kNoServer: return "no sound server";
        case SoundState::kNoDevice: return "no sound device";
    }
    // Reached only for a value outside the named states.
    return "?";
}

PulseCapture::PulseCapture(std::string server) : server_(std::move(server)) {}

PulseCapture::~PulseCapture() {
    Stop();
}

bool PulseCapture::Start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    // A second Start while running changes nothing and reports success.
    if (mainloop_ != nullptr) return true;
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        SetState(SoundState::kNoServer, "the sound capture thread could not be created");
        return false;
    }
    pa_threaded_mainloop_set_name(mainloop_, "brevant-sound");
    {
        // The lock is taken before the thread starts, so no callback runs until Connect has set up
        // the context; the guard ends before the loop is freed on failure.
        MainloopLock lock(mainloop_);
        SetState(SoundState::kConnecting);
        if (pa_threaded_mainloop_start(mainloop_) < 0) {
            SetState(SoundState::kNoServer, "the sound capture thread could not be started");
        } else {
            Connect();
            return true;
        }
    }
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    return false;
}

void PulseCapture::Stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (mainloop_ == nullptr) return;
    {
        // Timer, stream and context are released under the mainloop lock so no callback runs while
        // they are torn down.
        MainloopLock lock(mainloop_);
        if (reconnect_ != nullptr) {
            pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnect_);
            reconnect_ = nullptr;
        }
        CloseStream();
        DropContext();
    }
    // The lock was released above because stopping waits for the capture thread to end.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    SetState(SoundState::kStopped);
}

void PulseCapture::OpenDevice(int index) {
    // Stored before the lifecycle lock, so a choice made before Start is used by the first
    // OpenStream.
    device_index_ = index;
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (mainloop_ == nullptr) return;
    MainloopLock lock(mainloop_);
    // Chosen again: a stream that failed is opened anew even on the same output.
    CloseStream();
    // Without a ready context the stream opens later, once OnSinkInfo completes the output list.
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) OpenStream();
}

void PulseCapture::SetPaused(bool paused) {
    // Stored first so a stream opened later starts corked through PA_STREAM_START_CORKED; a ready
    // stream is corked or uncorked at once.
    paused_ = paused;
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (mainloop_ == nullptr) return;
    MainloopLock lock(mainloop_);
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
}

int PulseCapture::device_index() const {
    return device_index_.load();
}

std::vector<std::string> PulseCapture::DeviceNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

SoundState PulseCapture::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PulseCapture::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PulseCapture::SetState(SoundState state, std::string error) {
    std::lock_guard lock(mutex_);
    // Only a real change bumps generation_, so a window watching generation() updates only then.
    if (state_ == state && error_ == error) return;
    state_ = state;
    error_ = std::move(error);
    ++generation_;
}

void PulseCapture::Connect() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    context_ = pa_context_new(api, "Brevant Driver");
    if (context_ == nullptr) {
        SetState(SoundState::kNoServer, "the sound server connection could not be created");
        ScheduleReconnect();
        return;
    }
    pa_context_set_state_callback(context_, &PulseCapture::OnContextState, this);
    // Never start a sound server of our own: without one, the music lighting is silent.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        SetState(SoundState::kNoServer,
                 std::string("no sound server answers (") + pa_strerror(pa_context_errno(context_)) + ")");
        DropContext();
        ScheduleReconnect();
    }
}

void PulseCapture::ScheduleReconnect() {
    // At most one timer is pending; a failure before it fires adds none.
    if (reconnect_ != nullptr) return;
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kReconnectUsec);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    reconnect_ = api->time_new(
        api, &when, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            OnReconnectTimer(self);
        },
        this);
}

void PulseCapture::OnReconnectTimer(void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // The timer fires once; freeing it and clearing reconnect_ before Connect lets a failed
    // attempt arm the next one.
    pa_threaded_mainloop_get_api(capture->mainloop_)->time_free(capture->reconnect_);
    capture->reconnect_ = nullptr;
    capture->Connect();
}

void PulseCapture::DropContext() {
    if (context_ == nullptr) return;
    // Callbacks are cleared before disconnecting so the disconnect does not reach OnContextState
    // for a context being released.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseCapture::OnContextState(pa_context* context, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(
                context,
                [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* s) {
                    OnSubscription(c, static_cast<int>(type), index, s);
                },
                capture);
            // Server events cover a change of the default output; sink events cover outputs
            // coming, changing or going.
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                  PA_SUBSCRIPTION_MASK_SINK);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            capture->Refresh();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // The reason is read while the context still exists; DropContext releases it below.
            const std::string reason = pa_strerror(pa_context_errno(context));
            // The stream was made on this context, so it is closed before the context is dropped.
            capture->CloseStream();
            capture->DropContext();
            capture->SetState(SoundState::kNoServer, "no sound server answers (" + reason + ")");
            capture->ScheduleReconnect();
            break;
        }
        default: break;
    }
}

void PulseCapture::OnSubscription(pa_context*, int type, uint32_t, void* self) {
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK) {
        static_cast<PulseCapture*>(self)->Refresh();
    }
}

// Reads the default output, then the list of outputs; the stream follows once both are known.
void PulseCapture::Refresh() {
    if (context_ == nullptr) return;
    if (pa_operation* op = pa_context_get_server_info(context_, &PulseCapture::OnServerInfo, this)) {
        pa_operation_unref(op);
    }
}

void PulseCapture::OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // An empty name matches no output, and OpenStream then takes the first one.
    capture->default_sink_ =
        info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    capture->listing_.clear();
    if (pa_operation* op = pa_context_get_sink_info_list(context, &PulseCapture::OnSinkInfo, self)) {
        pa_operation_unref(op);
    }
}

void PulseCapture::OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // eol is 0 for each output, positive once the list is complete and negative on error.
    if (eol == 0 && info != nullptr) {
        capture->listing_.push_back(
            {info->name ? info->name : "", info->monitor_source_name ? info->monitor_source_name : "",
             info->description ? info->description : (info->name ? info->name : "")});
        return;
    }
    if (eol < 0) return;  // the server went away meanwhile; its state callback says so
    capture->outputs_ = std::move(capture->listing_);
    capture->listing_.clear();
    {
        std::vector<std::string> names{kDefaultSoundDeviceName};
        for (const Output& output : capture->outputs_) names.push_back(output.description);
        std::lock_guard lock(capture->mutex_);
        // Names and generation change only when the list differs, so a listing caused by an
        // unrelated event leaves watchers alone.
        if (names != capture->names_) {
            capture->names_ = std::move(names);
            ++capture->generation_;
        }
    }
    // OpenStream keeps a stream already on the right monitor, so a refresh does not interrupt
    // capture.
    capture->OpenStream();
}

// Records from the chosen output's monitor: entry 0 is the default output's. A stream already on
// that monitor is kept.
void PulseCapture::OpenStream() {
    std::string source;
    const int index = device_index_.load();
    // Entries 1 to N map to outputs_[index - 1], and 0 or an out-of-range index takes the default
    // output: with 2 outputs, index 2 records the second monitor and index 3 the default's.
    if (index >= 1 && index <= static_cast<int>(outputs_.size())) {
        source = outputs_[index - 1].monitor;
    } else {
        for (const Output& output : outputs_) {
            if (output.sink == default_sink_) source = output.monitor;
        }
        // When the default output is unknown or not listed, the first output stands in.
        if (source.empty() && !outputs_.empty()) source = outputs_.front().monitor;
    }
    if (source.empty()) {
        CloseStream();
        SetState(SoundState::kNoDevice, "the sound server has no output to capture");
        return;
    }
    if (stream_ != nullptr && source == stream_source_) return;
    CloseStream();
    stream_ = pa_stream_new(context_, "Music lighting", &kCaptureSpec, nullptr);
    if (stream_ == nullptr) {
        SetState(SoundState::kNoDevice,
                 std::string("the capture could not be made: ") + pa_strerror(pa_context_errno(context_)));
        return;
    }
    stream_source_ = source;
    pa_stream_set_state_callback(stream_, &PulseCapture::OnStreamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::OnStreamRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    // 10 ms at 48000 Hz is 480 frames of 2 floats, or 8 bytes each, so fragments are 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &kCaptureSpec));
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | (paused_ ? PA_STREAM_START_CORKED : 0));
    SetState(SoundState::kConnecting);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
        const std::string reason = pa_strerror(pa_context_errno(context_));
        CloseStream();
        SetState(SoundState::kNoDevice, "the capture of " + source + " failed: " + reason);
    }
}

void PulseCapture::CloseStream() {
    if (stream_ == nullptr) return;
    // Callbacks are cleared first so the disconnect does not reach OnStreamState.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    stream_source_.clear();
}

void PulseCapture::OnStreamState(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: capture->SetState(SoundState::kCapturing); break;
        case PA_STREAM_FAILED: {
            // The output went away: silence until the default output changes or a device is
            // chosen again.
            const std::string source = capture->stream_source_;
            // CloseStream clears stream_source_, which is why its name was copied first.
            capture->CloseStream();
            capture->SetState(SoundState::kNoDevice, "the capture of " + source + " ended");
            break;
        }
        default: break;
    }
}

void PulseCapture::OnStreamRead(pa_stream* stream, size_t, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Peeks until nothing is left or an error occurs, so one callback takes every fragment
        // that is waiting.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (data != nullptr) capture->Take(data, bytes);  // null: a hole in the stream
        // A hole must be dropped as well, or the next peek would return it again.
        pa_stream_drop(stream);
    }
}

// Keeps the packet's first n values, n its frame count rounded up to whole groups of four, the
// way the spectrum takes a packet.
void PulseCapture::Take(const void* data, size_t bytes) {
    const size_t values = bytes / sizeof(float);
    const size_t frames = values / kCaptureSpec.channels;
    // With 3840 bytes: 960 values and 480 frames, 480 is already a multiple of four, so 480 of the
    // 960 values are kept. With 8 bytes: 2 values and 1 frame, rounded up to 4, so min(2, 4) keeps
    // 2.
    const size_t kept = std::min(values, (frames + 3) / 4 * 4);
    if (kept == 0) return;
    const auto* samples = static_cast<const float*>(data);
    std::lock_guard lock(packets_mutex_);
    // A packet that would pass kMaxPendingValues drops every waiting packet, so only the new one
    // remains.
    if (pending_.size() + kept > kMaxPendingValues) {
        pending_.clear();
        pending_sizes_.clear();
    }
    pending_.insert(pending_.end(), samples, samples + kept);
    pending_sizes_.push_back(static_cast<uint32_t>(kept));
}

void PulseCapture::Drain(const std::function<void(std::span<const float>)>& take) {
    {
        std::lock_guard lock(packets_mutex_);
        // The swap hands over the waiting packets in constant time, and the capture thread keeps
        // adding while take runs unlocked; the swapped buffers keep their capacity for later
        // rounds.
        std::swap(pending_, draining_);
        std::swap(pending_sizes_, draining_sizes_);
        pending_.clear();
        pending_sizes_.clear();
    }
    size_t at = 0;
    // The sizes split draining_ back into the packets in the order they were taken.
    for (const uint32_t size : draining_sizes_) {
        take(std::span<const float>(draining_.data() + at, size));
        at += size;
    }
}

}  // namespace brevant
