#include "lighting/music_renderer.h"

#include "platform/clock.h"

namespace brevant {

void MusicRenderer::set_shown(bool shown) {
    shown_ = shown;
    active_ = shown;
}

void MusicRenderer::ApplySettings(const MusicSettings& settings, bool reopen_device) {
    active_ = false;
    ClockOr(settle_clock_ != nullptr ? settle_clock_ : clock_).SleepMs(kMusicSettleMs);
    set_settings(settings);
    if (reopen_device) {
        std::lock_guard lock(source_mutex_);
        if (source_ != nullptr) source_->OpenDevice(settings.device);
        // What the previous device played does not stay on the keys while the new one starts
        // (an output that plays nothing may deliver nothing at all).
        clear_samples_ = true;
    }
    active_ = shown_.load();
}

MusicRenderer::MusicRenderer(Clock* clock) : clock_(clock) {}

MusicRenderer::~MusicRenderer() {
    Stop();
}

void MusicRenderer::set_source(SoundSource* source) {
    std::lock_guard lock(source_mutex_);
    source_ = source;
}

void MusicRenderer::set_settings(const MusicSettings& settings) {
    std::lock_guard lock(settings_mutex_);
    settings_ = settings;
}

MusicSettings MusicRenderer::settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

void MusicRenderer::RenderFrame() {
    const MusicSettings s = settings();
    spectrum_.set_gain(s.gain);
    spectrum_.Decay();
    if (clear_samples_.exchange(false)) spectrum_.ClearSamples();
    {
        // The source is drained under its lock, so that it is not replaced meanwhile.
        std::lock_guard lock(source_mutex_);
        if (source_ != nullptr && source_->Capturing()) {
            source_->Drain([this](std::span<const float> data) { spectrum_.PushSamples(data); });
        } else {
            // No capture (no server, the device gone): silence, so the bars fall.
            spectrum_.ClearSamples();
        }
    }
    spectrum_.Compute();
    if (hue_ >= 360.0f) hue_ = 0.0f;
    if (hue_ < 0.0f) hue_ = 360.0f;
    PaintMusicPattern(s.background, s.brightness, hue_, background_);
    PaintMusicPattern(s.foreground, 100, hue_, foreground_);
    ComposeMusicPicture(foreground_, background_, spectrum_.heights(), drawing_);
    {
        // The reader always gets a whole picture.
        std::lock_guard lock(ready_mutex_);
        std::swap(ready_, drawing_);
    }
    hue_ += kMusicHueStep;
    ++frames_;
}

MusicPicture MusicRenderer::ReadyPicture() const {
    std::lock_guard lock(ready_mutex_);
    return ready_;
}

void MusicRenderer::Start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { Run(); });
}

void MusicRenderer::Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void MusicRenderer::Run() {
    Clock& time = ClockOr(clock_);
    while (running_) {
        if (!active_) {
            // Slow polling while the music tab is not shown; a stop is seen within one poll step.
            for (int waited = 0; waited < kMusicIdlePollMs && running_ && !active_; waited += 50) {
                time.SleepMs(50);
            }
            continue;
        }
        RenderFrame();
        time.SleepMs(kMusicFrameSleepMs);
    }
}

}  // namespace brevant
