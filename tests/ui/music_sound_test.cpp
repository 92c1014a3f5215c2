// The music tab with a sound server of the test's own: a tone moves the tab's keyboard picture
// and the simulated keyboard, and the server going away and coming back is shown.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/pulse_server.h"
#include "ui/keyboard/music_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/keyboard_ctrl.h"

namespace brevant::ui {
namespace {

using namespace kb;
using namespace std::chrono_literals;

// Runs worker cycles (the music tab's idle job) until the condition holds, at most ten seconds.
bool CyclesUntil(KeyboardRig& rig, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        rig.window->worker().RunCycle();
        QApplication::processEvents();
        if (condition()) return true;
        std::this_thread::sleep_for(15ms);
    }
    return false;
}

uint32_t PictureColour(MusicTab& tab, int code) {
    for (const auto& key : tab.controls().picture->GetKeyItems()) {
        if (key.code == code) return key.colour;
    }
    return 0xFFFFFFFF;
}

TEST(MusicWindow, AToneLightsItsColumnsOnThePictureAndTheKeyboardAndTheServerIsFollowed) {
    test::ScopedPulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedTone tone(server.address(), "brevant_test", 1500, 0.3);
    ASSERT_TRUE(test::WaitForSound(server.address()));

    KeyboardRig rig(nullptr, false, nullptr, sim::kSimReleaseNumber, nullptr, std::nullopt,
                    [&](KeyboardWindowOptions& o) { o.sound_server = server.address(); });
    rig.Drain();
    rig.window->SelectTab(rig.window->PositionOf(kTabMusic));
    rig.Drain();
    auto& tab = *static_cast<MusicTab*>(rig.window->Page(kTabMusic));
    tab.controls().foreground->SelectData(1);  // white bars
    KeyboardRig::Chosen(tab.controls().foreground);

    // 1500 Hz is at picture column 66: "5" (row 1 of that column) lit, keypad "/" (column 220)
    // dark, on the picture and in what the keyboard received.
    ASSERT_TRUE(CyclesUntil(rig, [&] {
        return PictureColour(tab, 34) != 0 && PictureColour(tab, 84) == 0 &&
               rig.keyboard->lighting().frames_received > 0;
    })) << std::hex << PictureColour(tab, 34) << " " << PictureColour(tab, 84);
    EXPECT_EQ(tab.capture().state(), SoundState::kCapturing);
    EXPECT_FALSE(tab.controls().notice->IsVisible());
    EXPECT_EQ(tab.controls().device->GetCount(), 2);

    // The server goes: the tab says so and the keys go dark; it comes back: the notice goes.
    server.Stop();
    ASSERT_TRUE(CyclesUntil(rig, [&] {
        return tab.controls().notice->IsVisible() && PictureColour(tab, 34) == 0;
    }));
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(CyclesUntil(rig, [&] {
        return !tab.controls().notice->IsVisible() &&
               tab.capture().state() == SoundState::kCapturing;
    }));
}

}  // namespace
}  // namespace brevant::ui
