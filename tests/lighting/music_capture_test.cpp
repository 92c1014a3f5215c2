// The capture of the sound the computer plays, against a sound server of the test's own:
// silence and recovery without a server, a server that goes away and comes back, the default
// output followed, and a tone played into the server lighting the keys of its columns on the
// simulated keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "common/pulse_server.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "lighting/music_frames.h"
#include "lighting/music_renderer.h"
#include "platform/pulse_capture.h"
#include "protocol/light_index.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

// Waits for a condition the sound server brings about in its own time (it runs in real time).
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// The loudest value drained.
float Loudest(SoundSource& source) {
    float loudest = 0;
    source.Drain([&](std::span<const float> packet) {
        for (float v : packet) loudest = std::max(loudest, std::fabs(v));
    });
    return loudest;
}

// The loudest value drained over a while (packets arrive every 10 ms or so).
float LoudestOver(SoundSource& source, std::chrono::milliseconds span) {
    Loudest(source);  // what came before
    std::this_thread::sleep_for(span);
    return Loudest(source);
}

TEST(SoundCapture, WithoutAServerItIsSilentAndPicksTheServerUpWhenItComes) {
    test::ScopedPulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    server.Stop();

    PulseCapture capture(server.address());
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kNoServer; }))
        << SoundStateName(capture.state());
    EXPECT_NE(capture.error().find("no sound server"), std::string::npos) << capture.error();
    EXPECT_EQ(LoudestOver(capture, 100ms), 0.0f);
    EXPECT_EQ(capture.DeviceNames(), std::vector<std::string>{kDefaultSoundDeviceName});

    ASSERT_TRUE(server.Start()) << server.why_not();
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kCapturing; }))
        << SoundStateName(capture.state()) << " " << capture.error();
    EXPECT_EQ(capture.DeviceNames().size(), 2u);

    // Gone again while capturing, and back.
    server.Stop();
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kNoServer; }));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kCapturing; }));

    const auto before = std::chrono::steady_clock::now();
    capture.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(capture.state(), SoundState::kStopped);
}

// Packets drained over a while.
int PacketsOver(SoundSource& source, std::chrono::milliseconds span) {
    source.Drain([](std::span<const float>) {});  // what came before
    std::this_thread::sleep_for(span);
    int packets = 0;
    source.Drain([&](std::span<const float>) { ++packets; });
    return packets;
}

TEST(SoundCapture, APausedCaptureGetsNoPacketsUntilItGoesOn) {
    test::ScopedPulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    PulseCapture capture(server.address());
    capture.SetPaused(true);  // before the stream exists: it opens paused
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kCapturing; }))
        << SoundStateName(capture.state()) << " " << capture.error();
    EXPECT_EQ(PacketsOver(capture, 300ms), 0);

    capture.SetPaused(false);
    EXPECT_TRUE(Eventually([&] { return PacketsOver(capture, 100ms) > 0; }));

    capture.SetPaused(true);
    std::this_thread::sleep_for(100ms);  // packets already on their way
    EXPECT_EQ(PacketsOver(capture, 300ms), 0);
    EXPECT_EQ(capture.state(), SoundState::kCapturing) << "paused is not disconnected";
    capture.Stop();
}

TEST(SoundCapture, EntryZeroFollowsTheDefaultOutputAndOtherEntriesNameOne) {
    test::ScopedPulseServer server({"first", "second"});
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedTone tone(server.address(), "second", 1000, 0.5);
    ASSERT_TRUE(Eventually([&] { return tone.playing(); }));

    PulseCapture capture(server.address());
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kCapturing; }));
    ASSERT_EQ(capture.DeviceNames().size(), 3u);
    EXPECT_EQ(capture.DeviceNames()[0], kDefaultSoundDeviceName);
    EXPECT_LT(LoudestOver(capture, 200ms), 0.01f);  // the default output plays nothing

    capture.OpenDevice(2);  // "second" by name
    EXPECT_TRUE(Eventually([&] { return LoudestOver(capture, 100ms) > 0.3f; }));
    EXPECT_EQ(capture.device_index(), 2);
    capture.OpenDevice(1);  // "first"
    EXPECT_TRUE(Eventually([&] { return LoudestOver(capture, 100ms) < 0.01f; }));

    capture.OpenDevice(0);
    EXPECT_TRUE(Eventually([&] { return LoudestOver(capture, 100ms) < 0.01f; }));
    ASSERT_TRUE(server.Pactl({"set-default-sink", "second"}));
    EXPECT_TRUE(Eventually([&] { return LoudestOver(capture, 100ms) > 0.3f; }));
}

TEST(SoundCapture, AToneLightsTheKeysOfItsColumnsOnTheKeyboard) {
    test::ScopedPulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedTone tone(server.address(), "brevant_test", 1500, 0.3);
    ASSERT_TRUE(Eventually([&] { return tone.playing(); }));

    PulseCapture capture(server.address());
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(Eventually([&] { return capture.state() == SoundState::kCapturing; }));

    MusicRenderer renderer;
    renderer.set_source(&capture);
    renderer.ApplySettings({.gain = 300, .foreground = 19, .background = 0, .brightness = 100}, true);
    renderer.set_shown(true);
    renderer.Start();

    const KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    const LightIndexMap map = LightIndexMap::FromLayout(layout);
    test::SimRig rig;
    DeviceTarget target{&rig.manager, 0, 15, nullptr};
    std::vector<MusicKeyColour> colours;
    std::vector<FrameKey> keys = MusicFrameKeys(layout);
    ColourFrame frame{};
    // What the keyboard's last whole frame gave the key's LED.
    const auto shown = [&](int code) -> uint32_t {
        const auto& f = rig.keyboard->lighting().last_frame;
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            if (f[i] != 0 && f[i] == map.Of(code)) return f[i + 1] | (f[i + 2] << 8) | (f[i + 3] << 16);
        }
        return 0xFFFFFFFFu;
    };
    const auto lit = [](uint32_t colour) { return colour != 0 && colour != 0xFFFFFFFFu; };
    // 1500 Hz is bin 16 of the transform (93.75 Hz a bin at 48 kHz), picture columns 64 to 67:
    // the keys of grid column 6 (column 66) light up to row 1 ("5"), while the far right (keypad
    // "/", column 220) stays dark there.
    int frames = 0;
    const bool tone_shown = Eventually([&] {
        auto sent = SendMusicFrame(target, renderer.ReadyPicture(), colours, keys, map, frame);
        frames += sent.ok() && *sent == MusicFrameOutcome::kSent;
        return frames > 0 && lit(shown(34)) && shown(84) == 0u && lit(shown(44));
    });
    renderer.Stop();
    EXPECT_TRUE(tone_shown) << "5: " << std::hex << shown(34) << " keypad /: " << shown(84);
}

}  // namespace
}  // namespace brevant
