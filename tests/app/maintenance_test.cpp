// The maintenance actions on the store: a profile reset and the factory reset.
#include "app/maintenance.h"

#include <gtest/gtest.h>

#include "../store/store_test_util.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

// Every assignment gets the same action values, so a profile reset has rows to remove and the
// other profile's row shows what it must keep.
KeyAssignment Key(int profile, int keyvalue, int layer) {
    KeyAssignment k;
    k.profile = profile;
    k.keyvalue = keyvalue;
    k.fnlayer = layer;
    k.macrotype = 2;
    k.macrovalue = 5;
    return k;
}

LightModeRecord Mode(ConfigStore& store, int mode) {
    // Reads the config profile's light-mode row, taking an empty record when the row is absent.
    return store.ReadLightMode(kConfigProfile, mode)->value_or(LightModeRecord{});
}

// Read-modify-write: only brightness and speed change, the mode's other fields keep their stored
// values. The ASSERT in this void helper ends only the helper, not the calling test.
void SetBrightnessAndSpeed(ConfigStore& store, int mode, int brightness, int speed) {
    LightModeRecord r = Mode(store, mode);
    r.set_brightness(static_cast<uint8_t>(brightness));
    r.set_speed(static_cast<uint8_t>(speed));
    ASSERT_TRUE(store.WriteLightMode(kConfigProfile, mode, r));
}

TEST(Maintenance, ProfileResetClearsItsKeysAndEffects1To19Only) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(kConfigProfile));
    const int other = *s.store.WriteNewProfile({0, u"other", u"", 2});
    for (const auto& k : {Key(1, 4, 0), Key(1, 5, 1), Key(other, 4, 0)}) {
        ASSERT_TRUE(s.store.WriteKey(k));
    }
    SetBrightnessAndSpeed(s.store, 5, 3, 2);
    // Mode 20 lies outside the reset's 1 to 19 range, so it must keep 3 and 2.
    SetBrightnessAndSpeed(s.store, 20, 3, 2);
    const LightModeRecord before5 = Mode(s.store, 5);

    ASSERT_TRUE(ResetProfile(s.store, 1, kConfigProfile));
    EXPECT_TRUE(s.store.ReadKeys(1, 0)->empty());
    EXPECT_TRUE(s.store.ReadKeys(1, 1)->empty());
    EXPECT_EQ(s.store.ReadKeys(other, 0)->size(), 1u);
    const LightModeRecord after5 = Mode(s.store, 5);
    // 15 and 10 are the brightness and speed the reset writes back for modes in its range.
    EXPECT_EQ(after5.brightness(), 15);
    EXPECT_EQ(after5.speed(), 10);
    EXPECT_EQ(after5.colour(), before5.colour());  // the rest stays
    EXPECT_EQ(Mode(s.store, 20).brightness(), 3);
    EXPECT_EQ(Mode(s.store, 20).speed(), 2);
}

TEST(Maintenance, AFailedProfileResetChangesNothing) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(kConfigProfile));
    ASSERT_TRUE(s.store.WriteKey(Key(1, 4, 0)));
    SetBrightnessAndSpeed(s.store, 5, 3, 2);
    // The last effect cannot be written.
    ASSERT_TRUE(
        RawDb(s.path()).Exec("CREATE TRIGGER no19 BEFORE UPDATE ON t_light_data WHEN OLD.mode = 19 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const Status reset = ResetProfile(s.store, 1, kConfigProfile);
    EXPECT_FALSE(reset);
    EXPECT_NE(reset.reason().find("refused"), std::string::npos) << reset.reason();
    // The key and mode 5's brightness are as before, so the steps run before the failure are
    // undone as well.
    EXPECT_EQ(s.store.ReadKeys(1, 0)->size(), 1u);
    EXPECT_EQ(Mode(s.store, 5).brightness(), 3);
}

TEST(Maintenance, FactoryResetLeavesADatabaseOfThisFormatWithDefaultsOnly) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(kConfigProfile));
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"mine", 1, 1, 0}));
    ASSERT_TRUE(s.store.WriteNewProfile({0, u"mine", u"", 2}));
    ASSERT_TRUE(s.store.WriteConfigValue(kConfigProfile, u"gamemode", 1));

    ASSERT_TRUE(s.store.WriteFactoryReset(kConfigProfile));
    EXPECT_TRUE(s.store.ReadMacros()->empty());
    EXPECT_EQ(s.store.ReadProfiles(kKeyProfileUser)->size(), 1u);
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"gamemode")->value_or(u""), u"0");
    // The reset leaves fn_switchfunction at 1.
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"fn_switchfunction")->value_or(u""), u"1");
    // The version row is there, so the next start keeps the file.
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"version")->value_or(u""), kDatabaseVersion);
    EXPECT_EQ(s.store.ReadLightMode(kConfigProfile, 20)->has_value(), true);
}

// Every row of every table as text, in a fixed order (ids included: a reset restarts them).
std::string DumpDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    std::string dump;
    // Opened read-only, so dumping never creates or changes the file; the handle is closed even
    // when the open fails.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    // A fixed table list; a table that cannot be read shows as "<cannot read>" under its name
    // rather than ending the dump.
    for (const char* table :
         {"t_configdata", "t_light_data", "t_key_rgb_data", "t_keyprofile", "t_key_data",
          "t_macro_data", "t_key_otherdata", "t_macrorecord", "t_customlight_data",
          "t_customlightmode_data", "t_customrgb_data", "t_custommodergb_data",
          "t_musiclayer_data"}) {
        dump += std::string(table) + ":\n";
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            dump += "<cannot read>\n";
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = sqlite3_column_text(st, c);
                // A NULL column is written as "<null>" so it differs from an empty text.
                dump += text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
                dump += '|';
            }
            dump += '\n';
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return dump;
}

TEST(Maintenance, AFactoryResetDatabaseHasEveryRowOfANewOneAndTakesEveryLaterWrite) {
    // A new database as the keyboard window leaves it once opened: the defaults, and the rows
    // its first reads create.
    const auto open_as_the_window_does = [](ConfigStore& store) {
        ASSERT_TRUE(store.WriteProfileDefaults(kConfigProfile));
        for (const char16_t* key : {u"tab_item", u"keyboard_layout", u"button_respondtime"}) {
            ASSERT_TRUE(store.ReadConfigValueAddingDefault(kConfigProfile, key).ok());
        }
    };
    StoreOnDisk fresh;
    open_as_the_window_does(fresh.store);
    // The factory reset leaves fn_switchfunction at 1, as the test above reads, so the fresh
    // database gets the same value for the dumps to match.
    ASSERT_TRUE(fresh.store.WriteConfigValue(kConfigProfile, u"fn_switchfunction", 1));

    StoreOnDisk used;
    open_as_the_window_does(used.store);
    ASSERT_TRUE(used.store.WriteNewMacro({0, u"mine", 1, 1, 0}));
    ASSERT_TRUE(used.store.WriteNewProfile({0, u"mine", u"", 2}));
    ASSERT_TRUE(used.store.WriteConfigValue(kConfigProfile, u"tab_item", 6));
    // The used database carries an extra macro, an extra profile and a changed tab position into
    // the reset.
    ASSERT_TRUE(used.store.WriteFactoryReset(kConfigProfile));

    // Equal dumps, ids included, mean the reset also restarts the row ids.
    EXPECT_EQ(DumpDatabase(used.path()), DumpDatabase(fresh.path()));
    // The window stores the tab position after a reset as before it.
    EXPECT_TRUE(used.store.WriteConfigValue(kConfigProfile, u"tab_item", 3));
    EXPECT_EQ(used.store.ReadConfigValue(kConfigProfile, u"tab_item")->value_or(u""), u"3");
}

TEST(Maintenance, AFactoryResetThatFailsKeepsEverything) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(kConfigProfile));
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"mine", 1, 1, 0}));
    ASSERT_TRUE(
        RawDb(s.path()).Exec("CREATE TRIGGER nomusic BEFORE INSERT ON t_musiclayer_data "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_FALSE(s.store.WriteFactoryReset(kConfigProfile));
    // The macro and the version row outlive the failed reset.
    EXPECT_EQ(s.store.ReadMacros()->size(), 1u);
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"version")->value_or(u""), kDatabaseVersion);
}

}  // namespace
}  // namespace brevant
