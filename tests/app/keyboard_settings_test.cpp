// The system options as shown and sent: the game-mode rule, stores that refuse, and what
// reaches the keyboard.
#include "app/keyboard_settings.h"

#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using Block = KeyboardSettings::Block;

std::u16string Stored(ConfigStore& store, std::u16string_view key) {
    auto value = store.ReadConfigValue(1, key);
    return value && value->has_value() ? **value : u"<none>";
}

TEST(KeyboardSettings, GameModeOffShowsAndSendsNoBlockAndLeavesTheStoredOnes) {
    test::StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1));
    test::SimRig rig;
    const DeviceTarget target{&rig.manager, 0, 0};
    // Game mode, the Windows-key block and respond time 4 are stored before Load, so the loaded
    // settings start with the Windows-key block shown.
    ASSERT_TRUE(StoreSystemSetting(s.store, 1, kGameModeKey, 1));
    ASSERT_TRUE(StoreSystemSetting(s.store, 1, kDisableWinKey, 1));
    ASSERT_TRUE(StoreSystemSetting(s.store, 1, kRespondTimeKey, 4));
    KeyboardSettings settings(1);
    ASSERT_TRUE(settings.Load(s.store));
    EXPECT_TRUE(settings.shown().disable_win);

    // After each change, what is shown and what the simulated keyboard received after Send must
    // both equal game, alt_tab and win. stored_win is the Windows-key value in the store.
    struct Step {
        const char* what;
        std::function<Status()> change;
        bool game, alt_tab, win;  // shown, and sent
        const char16_t* stored_win;
    };
    // Traced: turning game mode off hides and sends no block but keeps the stored "1". Turning it
    // on again still shows the Windows block unchecked. Only an explicit uncheck writes "0", and
    // checking writes "1" and sends it.
    const Step steps[] = {
        {"game mode off", [&] { return settings.SetGameMode(s.store, false); }, false, false,
         false, u"1"},
        {"on again: the block stays unchecked until checked",
         [&] { return settings.SetGameMode(s.store, true); }, true, false, false, u"1"},
        {"Alt+Tab checked", [&] { return settings.SetBlock(s.store, Block::kAltTab, true); },
         true, true, false, u"1"},
        {"Windows key unchecked", [&] { return settings.SetBlock(s.store, Block::kWin, false); },
         true, true, false, u"0"},
        {"Windows key checked", [&] { return settings.SetBlock(s.store, Block::kWin, true); },
         true, true, true, u"1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        const SystemSettings shown = settings.shown();
        EXPECT_EQ(shown.game_mode, step.game);
        EXPECT_EQ(shown.disable_alt_tab, step.alt_tab);
        EXPECT_EQ(shown.disable_win, step.win);
        EXPECT_EQ(Stored(s.store, kDisableWinKey), step.stored_win);
        ASSERT_TRUE(settings.Send(target, s.store));
        const sim::SimSettings sent = rig.keyboard->settings();
        EXPECT_EQ(sent.game_mode(), step.game);
        EXPECT_EQ(sent.block_alt_tab(), step.alt_tab);
        EXPECT_EQ(sent.block_win(), step.win);
        // Respond time is not touched by any step, so every Send carries the stored 4.
        EXPECT_EQ(sent.respond_time(), 4);  // as stored
    }
}

TEST(KeyboardSettings, ARefusedStoreChangesNothingShownAndAnUnreadableOneSendsNothing) {
    test::StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1));
    test::SimRig rig;
    KeyboardSettings settings(1);
    ASSERT_TRUE(settings.Load(s.store));
    // A non-default Fn switch, so the later checks can tell "unchanged" from "reset to default".
    ASSERT_TRUE(settings.SetFnSwitch(s.store, 1));
    const SystemSettings before = settings.shown();
    // Out of range: refused by the store's rules.
    EXPECT_FALSE(settings.SetRespondTime(s.store, 9));
    // With the store closed, every setter fails, and the shown values must stay as they were
    // before the failed writes.
    s.store.Close();
    EXPECT_FALSE(settings.SetGameMode(s.store, true));
    EXPECT_FALSE(settings.SetFnSwitch(s.store, 0));
    EXPECT_EQ(settings.shown().game_mode, before.game_mode);
    EXPECT_EQ(settings.shown().fn_switch, before.fn_switch);
    EXPECT_EQ(settings.shown().button_respondtime, before.button_respondtime);
    // A failed Load keeps the shown Fn switch rather than clearing it.
    EXPECT_FALSE(settings.Load(s.store));
    EXPECT_TRUE(settings.shown().fn_switch);
    // The log is cleared so that the empty log proves the failed Send wrote nothing at all to the
    // keyboard.
    rig.keyboard->ClearLog();
    EXPECT_FALSE(settings.Send(DeviceTarget{&rig.manager, 0, 0}, s.store));
    EXPECT_TRUE(rig.keyboard->log().empty());
}

}  // namespace
}  // namespace brevant
