// The keyboard's jobs without a window: what a command sends, outcomes kept until the same job
// succeeds, and sends that did not go through kept for the next start.
#include "app/keyboard_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/unsent_jobs.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "platform/clock.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

struct StatusRecorder : KeyboardObserver {
    std::vector<std::string> shown;
    void StatusChanged(const std::string& reason) override { shown.push_back(reason); }
};

struct ControllerRig {
    test::StoreOnDisk s;
    test::SimRig rig;
    ManualClock clock;
    KeyboardState state;
    StatusRecorder observer;
    std::unique_ptr<KeyboardController> controller;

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
        controller = std::make_unique<KeyboardController>(state, KeyboardViewJobs{}, observer,
                                                          &clock);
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

}  // namespace
}  // namespace brevant
