// The keyboard's jobs without a window: what a command sends, outcomes kept until the same job
// succeeds, and sends that did not go through kept for the next start.
#include "app/keyboard_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/keyboard_tabs.h"
#include "app/unsent_jobs.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "platform/clock.h"
#include "protocol/light_mode.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

struct StatusRecorder : KeyboardObserver {
    std::vector<std::string> shown;
    std::vector<std::string> holders;
    void StatusChanged(const std::string& reason) override { shown.push_back(reason); }
    void LightsHolderChanged(const std::string& name) override { holders.push_back(name); }
};

struct ControllerRig {
    test::StoreOnDisk s;
    test::SimRig rig;
    ManualClock clock;
    KeyboardState state;
    StatusRecorder observer;
    std::unique_ptr<KeyboardController> controller;
    int view_idles = 0;  // runs of the shown tab's idle job

    ControllerRig() {
        EXPECT_TRUE(s.store.WriteProfileDefaults(1));
        state.store = &s.store;
        state.devices = &rig.manager;
        state.clock = &clock;
        state.pause_ms = 0;
        state.device_index = 0;
        state.key_profile = *ChooseKeyProfile(s.store, std::nullopt);
        state.SetLayout(LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml")));
        Make();
    }
    void Make() {
        KeyboardViewJobs view;
        view.idle = [this] { ++view_idles; };
        controller = std::make_unique<KeyboardController>(state, std::move(view), observer, &clock);
    }
    void Drain() {
        for (int i = 0; i < 50 && !state.queue.empty(); ++i) controller->worker().RunCycle();
    }
};

TEST(KeyboardController, AFailedSendStaysShownUntilTheSameJobGoesThrough) {
    ControllerRig r;
    r.rig.keyboard->SetNakAlways(true);
    r.state.queue.Append(kUploadKeyMap);
    r.state.queue.Append(kUploadSystemSettings);
    r.Drain();
    ASSERT_EQ(r.controller->JobErrors().size(), 2u);
    ASSERT_FALSE(r.observer.shown.empty());
    EXPECT_NE(r.observer.shown.back().find("settings"), std::string::npos) << r.observer.shown.back();
    r.rig.keyboard->SetNakAlways(false);
    r.state.queue.Append(kUploadSystemSettings);
    r.Drain();
    // The key map's failure is still there, and shown.
    ASSERT_EQ(r.controller->JobErrors().size(), 1u);
    EXPECT_NE(r.observer.shown.back().find("key map"), std::string::npos) << r.observer.shown.back();
    r.state.queue.Append(kUploadKeyMap);
    r.Drain();
    EXPECT_TRUE(r.controller->JobErrors().empty());
    EXPECT_EQ(r.observer.shown.back(), "");
    EXPECT_TRUE(r.rig.keyboard->key_table(0).finished);
    EXPECT_TRUE(r.rig.keyboard->settings().received);
}

TEST(KeyboardController, WhatWasNotSentAtTheStopIsSentAtTheNextStart) {
    ControllerRig r;
    r.controller->QueueStart(true);
    r.state.queue.Clear();
    r.rig.keyboard->SetNakAlways(true);
    r.state.queue.Append(kApplyPresetMode);
    r.Drain();  // refused
    r.state.queue.Append(kUploadKeyMap);  // still queued at the stop
    ASSERT_TRUE(r.controller->StopKeepingUnsent(1000));
    const std::string unsent = UnsentJobsPath(r.s.store.database_path());
    EXPECT_EQ(*ReadUnsentJobs(unsent), (std::vector<int>{kApplyPresetMode, kUploadKeyMap}));

    // The next start: its own commands, then the kept ones; the file goes once they went out.
    r.rig.keyboard->SetNakAlways(false);
    r.state.queue.Clear();
    r.Make();
    r.controller->QueueStart(true);
    EXPECT_EQ(r.state.queue.Snapshot(), (std::vector<int>{kRefreshLists, kStartMusicCapture,
                                                          kLoadProfile, kApplyPresetMode,
                                                          kUploadKeyMap}));
    r.Drain();
    EXPECT_TRUE(r.controller->JobErrors().empty());
    EXPECT_FALSE(test::FileExists(unsent));
}

// The window follows the database: a change another program commits is seen at the next look
// (its own changes are not), at most every kStoreLookIntervalMs, and brings kStoreChanged.
TEST(KeyboardController, AChangeAnotherProgramStoredIsSeenAndItsOwnAreNot) {
    ControllerRig r;
    int changed = 0;
    r.controller.reset();
    KeyboardViewJobs view;
    view.store_changed = [&changed] { ++changed; };
    r.controller = std::make_unique<KeyboardController>(r.state, view, r.observer, &r.clock);
    ConfigStore other;  // another program's connection to the same file
    ASSERT_TRUE(other.OpenPath(r.s.path()));

    const auto look = [&] {
        r.clock.Advance(kStoreLookIntervalMs);
        r.controller->LookForOtherWrites();
        r.Drain();
    };
    look();  // the first look learns where the database stands
    struct Step {
        const char* what;
        std::function<void()> write;
        int changes;  // kStoreChanged run so far
    } steps[] = {
        {"nothing changed", [] {}, 0},
        {"this window's own write", [&] { ASSERT_TRUE(r.s.store.WriteConfigValueAdding(1, u"x", u"1")); }, 0},
        {"another program's write", [&] { ASSERT_TRUE(other.WriteConfigValueAdding(1, u"x", u"2")); }, 1},
        {"seen once", [] {}, 1},
        {"another one", [&] { ASSERT_TRUE(other.WriteConfigValueAdding(1, u"x", u"3")); }, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        look();
        EXPECT_EQ(changed, step.changes);
    }
    // Between looks the database is not asked.
    ASSERT_TRUE(other.WriteConfigValueAdding(1, u"x", u"4"));
    r.controller->LookForOtherWrites();
    r.Drain();
    EXPECT_EQ(changed, 2) << "looked again before the interval";
    look();
    EXPECT_EQ(changed, 3);
}

// Work another program handed over runs on the worker before the queued commands, and the tabs
// are told of what it stored; work the worker did not reach is dropped, each told so.
TEST(KeyboardController, HandedOverWorkRunsBetweenJobsOrIsToldItWasDropped) {
    ControllerRig r;
    std::vector<std::string> ran;
    r.state.queue.Append(kUploadSystemSettings);
    r.controller->worker().Post([&] { ran.push_back("handed over"); },
                                [&] { ran.push_back("dropped"); });
    r.controller->worker().RunCycle();
    EXPECT_EQ(ran, std::vector<std::string>{"handed over"});
    EXPECT_EQ(r.state.queue.size(), 1u) << "the queued command waits for the next cycle";

    r.state.device_index = -1;  // no keyboard: handed-over work still runs (and says so)
    r.controller->worker().Post([&] { ran.push_back("without keyboard"); }, [] {});
    r.controller->worker().RunCycle();
    EXPECT_EQ(ran.back(), "without keyboard");

    r.controller->worker().Post([&] { ran.push_back("never"); }, [&] { ran.push_back("dropped"); });
    r.controller.reset();  // the window closes first
    EXPECT_EQ(ran.back(), "dropped");
}

// ---- who lights the keyboard ----

// Every key of the layout in one colour, as a lighting client gives them.
std::vector<FrameKey> AllKeys(const KeyboardState& state, uint32_t colour) {
    std::vector<FrameKey> keys;
    for (const auto& key : state.Layout()->keys) {
        keys.push_back({key.code, colour, kKeyEffectSteady, 0});
    }
    return keys;
}

std::vector<int> TakeQueued(KeyboardState& state) {
    std::vector<int> queued = state.queue.Snapshot();
    while (state.queue.Take()) {
    }
    return queued;
}

TEST(KeyboardController, TheLatestToStartLightsTheKeyboard) {
    ControllerRig r;
    KeyboardController& c = *r.controller;
    const LightsClient alpha{1, "Alpha"};
    const LightsClient beta{2, "Beta"};
    const auto red = AllKeys(r.state, 0x0000FF);
    const auto blue = AllKeys(r.state, 0xFF0000);
    using H = LightsHolder;
    const struct {
        const char* step;
        std::function<void()> act;
        H holder;
        const char* told;  // the last holder the observer was told of; "-" for no new word
        bool streams;      // the next idle cycle sends a frame
        uint32_t colour;   // of that frame
        std::vector<int> queued;
    } steps[] = {
        {"a client's colours while nobody lights the keyboard", [&] { c.ClientFrame(alpha, red); },
         H::kClient, "Alpha", true, 0x0000FF, {}},
        {"the custom light tab shown takes the lights", [&] { c.TabStreams(true); },
         H::kWindowTab, "", false, 0, {}},
        {"the displaced client's colours are not shown", [&] { c.ClientFrame(alpha, blue); },
         H::kWindowTab, "-", false, 0, {}},
        {"leaving the tab gives the keyboard its effect back", [&] { c.TabStreams(false); },
         H::kKeyboard, "-", false, 0, {}},
        {"a plain frame does not give the lights back", [&] { c.ClientFrame(alpha, blue); },
         H::kKeyboard, "-", false, 0, {}},
        {"starting again does", [&] { c.ClientStarts(alpha, true); }, H::kClient, "Alpha",
         false, 0, {}},
        {"its colours then stream", [&] { c.ClientFrame(alpha, blue); }, H::kClient, "-", true,
         0xFF0000, {}},
        {"another client starts: its colours only", [&] { c.ClientStarts(beta, true); },
         H::kClient, "Beta", false, 0, {}},
        {"the first client is displaced", [&] { c.ClientFrame(alpha, red); }, H::kClient, "-",
         false, 0, {}},
        {"the second client's colours", [&] { c.ClientFrame(beta, blue); }, H::kClient, "-", true,
         0xFF0000, {}},
        {"the displaced client going changes nothing", [&] { c.ClientGone(alpha.id); },
         H::kClient, "-", false, 0, {}},
        {"the holder going brings the preset effect back", [&] { c.ClientGone(beta.id); },
         H::kKeyboard, "", false, 0, {kApplyPresetMode}},
        {"on the painting tab, the painting comes back",
         [&] {
             r.state.current_tab = kTabCustomLightMode;
             c.ClientFrame(alpha, red);
             c.ClientGone(alpha.id);
         },
         H::kKeyboard, "", false, 0, {kUploadCustomLightMode}},
        {"on the music tab, the tab streams again and nothing is queued",
         [&] {
             r.state.current_tab = kTabMusic;
             c.TabStreams(true);
             c.ClientStarts(beta, true);
             c.ClientGone(beta.id);
         },
         H::kWindowTab, "", false, 0, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const size_t told = r.observer.holders.size();
        step.act();
        EXPECT_EQ(c.Lights().holder, step.holder);
        if (std::string(step.told) == "-") {
            EXPECT_EQ(r.observer.holders.size(), told);
        } else {
            ASSERT_GT(r.observer.holders.size(), told);
            EXPECT_EQ(r.observer.holders.back(), step.told);
        }
        EXPECT_EQ(TakeQueued(r.state), step.queued);
        const int frames = r.rig.keyboard->lighting().frames_received;
        const int idles = r.view_idles;
        c.worker().RunCycle();
        EXPECT_EQ(r.rig.keyboard->lighting().frames_received - frames, step.streams ? 1 : 0);
        // The shown tab's own stream stops while a client lights the keyboard.
        EXPECT_EQ(r.view_idles - idles, step.holder == H::kClient ? 0 : 1);
        if (step.streams) EXPECT_EQ(test::StreamedColour(*r.rig.keyboard), step.colour);
    }
}

TEST(KeyboardController, AClientsLatestColoursWinAndAreSentAgainToBeKept) {
    ControllerRig r;
    KeyboardController& c = *r.controller;
    const LightsClient client{7, "Burst"};
    for (uint32_t i = 1; i <= 1000; ++i) c.ClientFrame(client, AllKeys(r.state, i));
    EXPECT_TRUE(r.state.queue.empty());
    const int frames = r.rig.keyboard->lighting().frames_received;
    c.worker().RunCycle();
    EXPECT_EQ(r.rig.keyboard->lighting().frames_received, frames + 1);
    EXPECT_EQ(test::StreamedColour(*r.rig.keyboard), 1000u);
    // Nothing new: the same colours again only once the keyboard would let them go.
    r.clock.Advance(kClientResendMs - 1);
    c.worker().RunCycle();
    EXPECT_EQ(r.rig.keyboard->lighting().frames_received, frames + 1);
    r.clock.Advance(1);
    c.worker().RunCycle();
    EXPECT_EQ(r.rig.keyboard->lighting().frames_received, frames + 2);
    EXPECT_EQ(test::StreamedColour(*r.rig.keyboard), 1000u);
    // A failing keyboard is said after ten frames in a row, and no longer once one goes through.
    r.rig.keyboard->SetNakAlways(true);
    for (int i = 0; i < 10; ++i) {
        r.clock.Advance(kClientResendMs);
        c.worker().RunCycle();
    }
    EXPECT_EQ(c.JobErrors().size(), 1u);
    r.rig.keyboard->SetNakAlways(false);
    r.clock.Advance(kClientResendMs);
    c.worker().RunCycle();
    EXPECT_TRUE(c.JobErrors().empty());
}

TEST(KeyboardController, AClientsEffectIsSentOnceAndNotStored) {
    ControllerRig r;
    KeyboardController& c = *r.controller;
    const int selected = *r.s.store.ReadSelectedLightMode(1);
    const auto row = **r.s.store.ReadLightMode(1, 7);
    const size_t sent_before = test::SentCommands(*r.rig.keyboard).size();
    for (int level = 0; level <= 15; ++level) {
        LightModeRecord record = row;
        record.set_brightness(static_cast<uint8_t>(level));
        c.ClientPreset({3, "Effects"}, 7, record);
    }
    EXPECT_EQ(c.Lights().effect, 7);
    c.worker().RunCycle();
    const auto lighting = r.rig.keyboard->lighting();
    EXPECT_EQ(lighting.record.effect(), 7);
    EXPECT_EQ(lighting.record.brightness(), 16);  // the last one, sent plus one
    const auto sent = test::SentCommands(*r.rig.keyboard);
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(sent_before), sent.end(), "13"), 1);
    // Nothing more to send, and nothing stored.
    c.worker().RunCycle();
    EXPECT_EQ(test::SentCommands(*r.rig.keyboard).size(), sent.size());
    EXPECT_EQ(*r.s.store.ReadSelectedLightMode(1), selected);
    EXPECT_EQ(**r.s.store.ReadLightMode(1, 7), row);
}

}  // namespace
}  // namespace brevant
