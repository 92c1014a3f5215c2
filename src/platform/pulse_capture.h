// Capture of the sound the computer plays, from the monitor of an output of the PulseAudio server
// (PipeWire serves the same client API): 32-bit float stereo at 48 kHz, in packets of about 10 ms.
// Entry 0 of the device list is the default output's monitor and follows the default output when
// it changes; the other entries are the monitors of the outputs by name. Without a server, or when
// it goes away, the capture is silent, says so in its state, and connects again once a second
// until the server is back. Nothing here waits on the server: every call returns at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound_source.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_server_info;
struct pa_sink_info;

namespace brevant {

enum class SoundState {
    kStopped,     // not started
    kConnecting,  // waiting for the server or the stream
    kCapturing,   // packets are arriving from the chosen output's monitor
    kNoServer,    // no sound server answers; trying again every second
    kNoDevice,    // the server has no output to capture, or the chosen one went away
};

const char* SoundStateName(SoundState state);

inline constexpr char kDefaultSoundDeviceName[] = "Default Loopback Device";

class PulseCapture : public SoundSource {
  public:
    // server: a server address as PULSE_SERVER takes it, or empty for the usual one.
    explicit PulseCapture(std::string server = {});
    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Starts the capture thread and connects. False (with the reason in error()) only when the
    // thread cannot be started; a missing server is a state, not a failure.
    bool Start();
    // Disconnects and ends the thread.
    void Stop();

    // Paused, the stream stays open but the server sends nothing (no wake-ups while nobody
    // watches the picture); unpaused, packets flow again. Any thread; the state is kept across
    // reconnections.
    void SetPaused(bool paused);
    bool paused() const { return paused_.load(); }

    // Captures from entry `index` of the device list from now on (0 when out of range).
    void OpenDevice(int index) override;
    int device_index() const;

    // Entry 0 "Default Loopback Device", then each output's description.
    std::vector<std::string> DeviceNames() const;
    SoundState state() const;
    bool Capturing() const override { return state() == SoundState::kCapturing; }
    std::string error() const;
    // Counts changes of the state and of the device list, for a window that shows them.
    uint64_t generation() const { return generation_.load(); }

    void Drain(const std::function<void(std::span<const float>)>& take) override;

    // Packets waiting beyond this many values are dropped, oldest first (about a second of
    // sound: a capture nobody drains does not grow).
    static constexpr size_t kMaxPendingValues = 48000;

  private:
    struct Output {
        std::string sink;     // the output's name
        std::string monitor;  // its monitor source
        std::string description;
    };

    // Capture thread only (or with the mainloop locked).
    void Connect();
    void ScheduleReconnect();
    void OpenStream();
    void CloseStream();
    void DropContext();
    void Refresh();
    void SetState(SoundState state, std::string error = {});
    void Take(const void* data, size_t bytes);

    static void OnContextState(pa_context* context, void* self);
    static void OnSubscription(pa_context* context, int type, uint32_t index, void* self);
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnStreamRead(pa_stream* stream, size_t bytes, void* self);
    static void OnReconnectTimer(void* self);

    std::string server_;
    // Start, Stop and the calls of other threads that reach the server (OpenDevice, SetPaused)
    // take this first, so that the main loop does not come or go under them.
    std::mutex lifecycle_mutex_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* reconnect_ = nullptr;
    std::string stream_source_;       // the monitor the stream records from
    std::vector<Output> listing_;     // outputs being listed
    std::vector<Output> outputs_;     // the last complete list
    std::string default_sink_;

    mutable std::mutex mutex_;  // guards what other threads read
    SoundState state_ = SoundState::kStopped;
    std::string error_;
    std::vector<std::string> names_{kDefaultSoundDeviceName};
    std::atomic<int> device_index_{0};
    std::atomic<bool> paused_{false};
    std::atomic<uint64_t> generation_{0};

    std::mutex packets_mutex_;
    std::vector<float> pending_;           // packets back to back
    std::vector<uint32_t> pending_sizes_;  // values per packet
    std::vector<float> draining_;          // render thread only
    std::vector<uint32_t> draining_sizes_;
};

}  // namespace brevant
