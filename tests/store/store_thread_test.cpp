// The store used from several threads: the keyboard worker and the window thread share one
// store, and the key assignment dialog has a second store (connection) on the same file.
// Built and run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

constexpr int kRounds = 40;

TEST(StoreThreadTest, TwoThreadsOnOneStoreAndASecondConnectionLoseNoWrite) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
    ASSERT_TRUE(s.store.ReadConfigValueAddingDefault(1, u"tab_item").ok());  // makes the row
    ConfigStore dialog;
    ASSERT_TRUE(dialog.Open(s.dir.path(), "", test::kTestDbName).ok());

    std::atomic<int> failures{0};
    auto check = [&](bool ok) {
        if (!ok) failures.fetch_add(1);
    };

    // Window thread: macros with their steps, one batch each, and a reset-free re-entrant read.
    std::thread window([&] {
        for (int i = 0; i < kRounds; ++i) {
            const int macro = s.store.WriteNewMacro({0, u"macro", 1, 1, 0}).value_or(0);
            check(macro > 0);
            std::vector<MacroStep> steps;
            for (int k = 0; k < 10; ++k) steps.push_back({0, macro, 1, k, 4 + k, u"s"});
            check(s.store.WriteMacroSteps(steps).ok());
            check(s.store.ReadMacroSteps(macro).value_or({}).size() == 10);
            check(s.store.WriteConfigValue(1, u"tab_item", i % 7).ok());
        }
    });
    // Worker thread on the same store: custom light colours and selections.
    std::thread worker([&] {
        const int light = s.store.WriteNewCustomLight(1, u"light").value_or(0);
        check(light > 0);
        for (int i = 0; i < kRounds; ++i) {
            std::vector<CustomRgbRecord> records;
            for (int key = 0; key < 20; ++key) records.push_back({0, light, key, i, 1, 0, 0});
            check(s.store.WriteCustomRgbs(records).ok());
            check(s.store.WriteSelectedLightMode(1, 1 + i % 20).ok());
            check(s.store.ReadSelectedLightMode(1).value_or(0) > 0);
            const auto value = s.store.ReadConfigValue(1, u"gamemode");
            check(value.ok() && value->value_or(u"") == u"0");
        }
    });
    // The dialog's own connection: key assignments and profiles.
    std::thread key_dialog([&] {
        for (int i = 0; i < kRounds; ++i) {
            check(dialog.WriteKey({0, 4, 4 + i, 0, 0, u"", 2, 30, 0, 0, u"1"}).value_or(0) > 0);
            check(dialog.WriteNewProfile({0, u"p", u"", 2}).value_or(0) > 0);
            check(dialog.ReadMacros().ok());
        }
    });
    window.join();
    worker.join();
    key_dialog.join();

    EXPECT_EQ(failures.load(), 0);
    RawDb raw(s.path());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), kRounds);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macrorecord"), kRounds * 10);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customrgb_data"), 20);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), kRounds);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4 + kRounds);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE sel = 1"), 1);
}

TEST(StoreThreadTest, ResetWhileAnotherThreadWritesLeavesAConsistentDatabase) {
    StoreOnDisk s;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            const int macro = s.store.WriteNewMacro({0, u"m", 1, 1, 0}).value_or(0);
            if (macro > 0) s.store.WriteMacroSteps({{0, macro, 1, 0, 4, u""}});
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.store.Reset().ok());
    stop.store(true);
    writer.join();
    EXPECT_TRUE(s.store.Reset().ok());
    RawDb raw(s.path());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);
    EXPECT_EQ(raw.Int("SELECT max(profile_id) FROM t_keyprofile"), 4);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), 0);
}

}  // namespace
}  // namespace brevant
