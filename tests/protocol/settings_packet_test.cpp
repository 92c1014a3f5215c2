/*
 * Checks that BuildSettingsPacket puts each setting at a fixed byte of the packet and that
 * ReadSystemSettings applies its load rules to values read from a ConfigStore. The first test is
 * table-driven: each row lists only the bytes that must be nonzero, and every other byte must be 0
 * except the trailer. The second test writes raw config values for profile 1 and checks both the
 * flags read back and the bytes they produce.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "protocol/system_settings.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// The settings are given in aggregate order, and the rows show where each field lands: game mode
// in byte 1, the next three fields in bytes 2 to 4 (only when game mode is on), the Fn switch in
// byte 5, the sleep light in byte 6 and the respond time in byte 8.
struct SettingsRow {
    const char* rule;
    SystemSettings settings;
    std::vector<std::pair<size_t, uint8_t>> nonzero;  // every byte not listed must be 0
};

TEST(SettingsPacket, Bytes) {
    const SettingsRow rows[] = {
        {"nothing stored: respond time 2, sleep light 0, marker", {}, {{8, 2}}},
        {"game mode off masks the three blocks",
         {false, true, true, true, false, u"", u""},
         {{8, 2}}},
        {"game mode on carries the blocks",
         {true, true, true, true, false, u"", u""},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 2}}},
        {"only the Windows key blocked",
         {true, false, false, true, false, u"", u""},
         {{1, 1}, {4, 1}, {8, 2}}},
        {"Fn switch in byte 5", {false, false, false, false, true, u"", u""}, {{5, 1}, {8, 2}}},
        {"stored sleep light and respond time",
         {false, false, false, false, false, u"3", u"5"},
         {{6, 3}, {8, 5}}},
        {"stored 0 respond time is sent as 0, not the default",
         {false, false, false, false, false, u"0", u"0"},
         {}},
        {"a stored text without digits reads as 0",
         {false, false, false, false, false, u"x", u"x"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const Packet packet = BuildSettingsPacket(row.settings);
        // The expected packet starts all zero, so any stray nonzero byte in the built packet fails
        // the comparison; bytes 62 and 63 hold 0xAA and 0x55 in every row.
        Packet expected{};
        for (const auto& [at, value] : row.nonzero) expected[at] = value;
        expected[62] = 0xAA;
        expected[63] = 0x55;
        EXPECT_EQ(packet, expected);
    }
}

TEST(SettingsPacket, ReadFromTheStoreFollowsTheLoadRules) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "s.db"));
    // The defaults row is written first so that the reads below have a profile to load from.
    ASSERT_TRUE(store.WriteProfileDefaults(1).ok());
    // Blocks stored on while game mode is off: they are shown, and sent, unchecked.
    ASSERT_TRUE(store.WriteConfigValue(1, kDisableAltTabKey, 1).ok());
    ASSERT_TRUE(store.WriteConfigValue(1, kDisableWinKey, 1).ok());
    ASSERT_TRUE(store.WriteConfigValue(1, kFnSwitchKey, 1).ok());
    ASSERT_TRUE(store.WriteConfigValue(1, kSleepLightKey, u"").ok());
    ASSERT_TRUE(store.WriteConfigValue(1, kRespondTimeKey, u"").ok());
    // Game mode is stored as off, so both blocks read back false even though 1 is stored for them;
    // the Fn switch does not depend on game mode.
    SystemSettings s = ReadSystemSettings(store, 1).value();
    EXPECT_FALSE(s.game_mode);
    EXPECT_FALSE(s.disable_alt_tab);
    EXPECT_FALSE(s.disable_win);
    EXPECT_TRUE(s.fn_switch);
    Packet p = BuildSettingsPacket(s);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[5], 1);
    EXPECT_EQ(p[6], 0);  // empty sleep light
    EXPECT_EQ(p[8], 2);  // empty respond time

    // With game mode on, the stored blocks come through; Alt+F4 was never written, so it stays
    // false.
    ASSERT_TRUE(store.WriteConfigValue(1, kGameModeKey, 1).ok());
    s = ReadSystemSettings(store, 1).value();
    EXPECT_TRUE(s.disable_alt_tab);
    EXPECT_FALSE(s.disable_alt_f4);
    EXPECT_TRUE(s.disable_win);
    // Only "1" turns a flag on.
    ASSERT_TRUE(store.WriteConfigValue(1, kGameModeKey, u"2").ok());
    EXPECT_FALSE(ReadSystemSettings(store, 1)->game_mode);
}

}  // namespace
}  // namespace brevant
