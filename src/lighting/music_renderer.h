// The music visualizer's render loop without the sound system: each frame drains what a sound
// source captured, computes the spectrum, paints the two patterns and composes the picture into
// the drawing buffer, then makes it the ready picture. A thread runs the frames while the music
// tab is active and polls slowly while it is not. The settings change only while it is inactive.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "lighting/music_picture.h"
#include "platform/sound_source.h"

namespace brevant {

class Clock;

struct MusicSettings {
    int device = 0;  // entry of the sound source's device list
    int gain = kDefaultMusicGain;
    int foreground = 15;
    int background = 0;
    int brightness = 100;
};

inline constexpr int kMusicFrameSleepMs = 15;
inline constexpr int kMusicIdlePollMs = 500;
// How long a settings change waits after stopping the frames: longer than one frame.
inline constexpr int kMusicSettleMs = 150;

class MusicRenderer {
  public:
    // clock: null for the real one. source: may be null (silence).
    explicit MusicRenderer(Clock* clock = nullptr);
    ~MusicRenderer();
    MusicRenderer(const MusicRenderer&) = delete;
    MusicRenderer& operator=(const MusicRenderer&) = delete;

    void set_source(SoundSource* source);
    // Only while inactive (the caller sets active false, and waits for the frame under way).
    void set_settings(const MusicSettings& settings);
    MusicSettings settings() const;
    void set_active(bool active) { active_ = active; }
    bool active() const { return active_.load(); }

    // Whether the picture is being watched (the music tab shown, or the command line streaming):
    // frames are rendered only then, and not while settings change.
    void set_shown(bool shown);
    bool shown() const { return shown_.load(); }
    // A settings change: frames stop, a pause of kMusicSettleMs on the clock lets the frame under
    // way end, the settings are taken (the source opens the capture on settings.device again
    // when reopen_device), and frames go on if the picture is shown.
    void ApplySettings(const MusicSettings& settings, bool reopen_device);
    // The clock of that pause (null: the renderer's own); the window passes the clock of its
    // transfers, so that its tests do not wait.
    void set_settle_clock(Clock* clock) { settle_clock_ = clock; }

    // One frame (what the thread runs while active): drain, spectrum, paint, compose, swap.
    void RenderFrame();
    // The last complete picture.
    MusicPicture ReadyPicture() const;
    // Frames completed so far.
    int64_t frames() const { return frames_.load(); }

    // The render thread: frames every 15 ms while active, a poll every 500 ms while not.
    void Start();
    void Stop();

  private:
    void Run();

    Clock* clock_;
    Clock* settle_clock_ = nullptr;
    mutable std::mutex settings_mutex_;
    MusicSettings settings_;
    std::mutex source_mutex_;
    SoundSource* source_ = nullptr;
    std::atomic<bool> active_{false};
    std::atomic<bool> shown_{false};
    std::atomic<bool> clear_samples_{false};
    std::atomic<bool> running_{false};
    std::atomic<int64_t> frames_{0};
    std::thread thread_;

    // Render thread only.
    MusicSpectrum spectrum_;
    MusicPicture foreground_{};
    MusicPicture background_{};
    MusicPicture drawing_{};
    float hue_ = 0;

    mutable std::mutex ready_mutex_;
    MusicPicture ready_{};
};

}  // namespace brevant
