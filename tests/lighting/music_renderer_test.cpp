// The music visualizer's render loop: a frame drains the sound source into the picture, silence
// leaves the background alone, and the thread renders only while active.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "lighting/music_renderer.h"
#include "platform/clock.h"

namespace brevant {
namespace {

// Hands out one loud tone packet per drain, as many drains as asked for, and silent packets after
// them (what a capture of an output that plays nothing delivers).
class ToneSource : public SoundSource {
  public:
    explicit ToneSource(int packets) : left_(packets) {
        for (size_t g = 0; g < 256; ++g) {
            const float s = 0.2f * static_cast<float>(std::sin(2 * M_PI * 24 * g / 256.0));
            for (int k = 0; k < 4; ++k) tone_.push_back(s);
        }
    }
    void Drain(const std::function<void(std::span<const float>)>& take) override {
        ++drains;
        if (quiet) return;  // nothing delivered at all
        if (left_ > 0) {
            --left_;
            take(tone_);
        } else {
            take(silence_);
        }
    }
    void OpenDevice(int index) override { opened.push_back(index); }
    bool Capturing() const override { return capturing; }
    bool capturing = true;
    bool quiet = false;
    int drains = 0;
    std::vector<int> opened;

  private:
    int left_;
    std::vector<float> tone_;
    std::vector<float> silence_ = std::vector<float>(4 * 256, 0.0f);
};

int LitPixels(const MusicPicture& picture) {
    int lit = 0;
    for (uint32_t p : picture) lit += p != 0;
    return lit;
}

TEST(MusicRenderer, AFrameDrainsTheSoundIntoBarsAndSilenceLeavesTheBackground) {
    ManualClock clock;
    MusicRenderer renderer(&clock);
    renderer.set_settings({.gain = kDefaultMusicGain, .foreground = 1, .background = 0, .brightness = 100});  // white bars over black
    EXPECT_EQ(LitPixels(renderer.ReadyPicture()), 0);

    ToneSource source(1);
    renderer.set_source(&source);
    renderer.RenderFrame();
    EXPECT_EQ(source.drains, 1);
    EXPECT_EQ(renderer.frames(), 1);
    EXPECT_GT(LitPixels(renderer.ReadyPicture()), 100);

    // Silence from now on: the bars decay until the picture is the black background alone.
    for (int frame = 0; frame < 300; ++frame) renderer.RenderFrame();
    EXPECT_EQ(LitPixels(renderer.ReadyPicture()), 0);

    // Without a source it renders silence.
    renderer.set_source(nullptr);
    renderer.RenderFrame();
    EXPECT_EQ(LitPixels(renderer.ReadyPicture()), 0);
}

TEST(MusicRenderer, WhenTheCaptureStopsTheLastSoundDoesNotStayOnTheKeys) {
    ManualClock clock;
    MusicRenderer renderer(&clock);
    renderer.set_settings({.gain = kDefaultMusicGain, .foreground = 1, .background = 0, .brightness = 100});
    ToneSource source(1);
    renderer.set_source(&source);
    renderer.RenderFrame();
    ASSERT_GT(LitPixels(renderer.ReadyPicture()), 100);

    // The server went away with the tone still in the sample window: nothing is drained, and
    // the bars fall as they do in silence.
    source.capturing = false;
    for (int frame = 0; frame < 300; ++frame) renderer.RenderFrame();
    EXPECT_EQ(source.drains, 1);
    EXPECT_EQ(LitPixels(renderer.ReadyPicture()), 0);

    // Another device chosen, which delivers nothing yet: the old sound goes too.
    ToneSource other(1);
    renderer.set_source(&other);
    renderer.RenderFrame();
    ASSERT_GT(LitPixels(renderer.ReadyPicture()), 100);
    other.quiet = true;
    renderer.ApplySettings(renderer.settings(), true);
    EXPECT_EQ(other.opened, std::vector<int>{0});
    for (int frame = 0; frame < 300; ++frame) renderer.RenderFrame();
    EXPECT_EQ(LitPixels(renderer.ReadyPicture()), 0);
}

TEST(MusicRenderer, TheThreadRendersOnlyWhileActiveAndStops) {
    ManualClock clock;  // sleeps return at once: the test does not wait on the clock
    MusicRenderer renderer(&clock);
    ToneSource source(1000000);
    renderer.set_source(&source);
    renderer.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(renderer.frames(), 0);  // inactive: only polling
    renderer.set_active(true);
    for (int i = 0; i < 2000 && renderer.frames() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(renderer.frames(), 5);
    renderer.set_active(false);
    renderer.Stop();
    const int64_t stopped = renderer.frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(renderer.frames(), stopped);
    renderer.set_source(nullptr);
}

}  // namespace
}  // namespace brevant
