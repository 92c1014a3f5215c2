// The record operations: results, set-with-delete rules, batches, lists and lazy defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "common/test_support.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

class RecordsTest : public ::testing::Test {
  protected:
    StoreOnDisk s;
    ConfigStore& store = s.store;
    RawDb raw{s.path()};
};

TEST_F(RecordsTest, SetConfigValueOnlyChangesExistingRows) {
    // No row yet: reported as done, nothing created.
    EXPECT_TRUE(store.SetConfigValue(1, u"gamemode", u"1"));
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 0);

    store.EnsureProfileDefaults(1);
    EXPECT_TRUE(store.SetConfigValue(1, u"gamemode", 1));
    EXPECT_TRUE(store.SetConfigValue(1, u"sleep_light", u"3"));
    std::u16string value;
    EXPECT_TRUE(store.GetConfigValue(1, u"gamemode", value));
    EXPECT_EQ(value, u"1");
    EXPECT_TRUE(store.GetConfigValue(1, u"sleep_light", value));
    EXPECT_EQ(value, u"3");
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 11);
    // Another profile number's row is another row.
    EXPECT_FALSE(store.GetConfigValue(2, u"gamemode", value));
    EXPECT_EQ(value, u"");
}

TEST_F(RecordsTest, GetConfigValueCreatesOnlyTheThreeLazyDefaults) {
    struct Case {
        std::u16string key;
        std::u16string lazy;  // empty: no default
    };
    const std::vector<Case> cases = {
        {u"keyboard_layout", u"1"}, {u"tab_item", u"0"}, {u"button_respondtime", u"2"},
        {u"gamemode", u""},         {u"version", u""},   {u"tab_item ", u""},
    };
    for (const Case& c : cases) {
        const std::string key(c.key.begin(), c.key.end());
        std::u16string value = u"stale";
        EXPECT_FALSE(store.GetConfigValue(9, c.key, value)) << key;
        EXPECT_EQ(value, c.lazy) << key;
        const int rows =
            raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 9 AND key = '" + key + "'");
        EXPECT_EQ(rows, c.lazy.empty() ? 0 : 1) << key;
        // The next read finds the created row.
        EXPECT_EQ(store.GetConfigValue(9, c.key, value), !c.lazy.empty()) << key;
        EXPECT_EQ(value, c.lazy) << key;
    }
}

TEST_F(RecordsTest, SetKeyKeepsAtMostOneRowPerKeyAndLayer) {
    const int profile = 4;
    KeyAssignment a{0, profile, 30, 0, 30, u"1", 2, 31, 0, 0, u"2"};
    const int first = store.SetKey(a);
    ASSERT_GT(first, 0);
    KeyAssignment fn = a;
    fn.fnlayer = 1;
    fn.macrovalue = 58;
    ASSERT_GT(store.SetKey(fn), 0);

    // Setting again replaces the row: new key_id, new contents.
    a.macrotype = 5;
    a.macrovalue = 12;
    a.macro2value = 3;
    a.macro3value = 4;
    a.layoutkeydesc = u"ключ";
    a.macrodesc = u"宏 \U0001F600";
    const int second = store.SetKey(a);
    ASSERT_GT(second, first);
    KeyAssignment read;
    ASSERT_TRUE(store.GetKey(profile, 0, 30, read));
    KeyAssignment expected = a;
    expected.key_id = second;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), 2);

    // keyvalue 0 touches nothing, whatever else the assignment holds.
    KeyAssignment zero_key = a;
    zero_key.keyvalue = 0;
    EXPECT_EQ(store.SetKey(zero_key), 0);
    zero_key.macrovalue = 0;
    EXPECT_EQ(store.SetKey(zero_key), 0);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), 2);

    // macrovalue 0 removes the key's row of that layer and inserts nothing.
    KeyAssignment clear = a;
    clear.macrovalue = 0;
    EXPECT_EQ(store.SetKey(clear), 0);
    EXPECT_FALSE(store.GetKey(profile, 0, 30, read));
    EXPECT_TRUE(store.GetKey(profile, 1, 30, read));
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35 + 1);
}

TEST_F(RecordsTest, ListKeysAndDeleteProfileKeys) {
    for (int key : {4, 5, 6}) store.SetKey({0, 4, key, 0, 0, u"", 2, key + 1, 0, 0, u""});
    store.SetKey({0, 4, 7, 1, 0, u"", 2, 9, 0, 0, u""});
    store.SetKey({0, 5, 4, 0, 0, u"", 2, 9, 0, 0, u""});
    std::vector<KeyAssignment> list(3);  // stale entries are dropped
    EXPECT_EQ(store.ListKeys(4, 0, list), 3);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].keyvalue, 6);
    EXPECT_EQ(store.ListKeys(4, 1, list), 1);

    EXPECT_TRUE(store.DeleteProfileKeys(4));
    EXPECT_EQ(store.ListKeys(4, 0, list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(store.ListKeys(4, 1, list), 0);
    EXPECT_EQ(store.ListKeys(5, 0, list), 1);
    EXPECT_EQ(store.ListKeys(3, 0, list), 33);
}

// The three per-key colour tables keep one row per (owner, keycode); the value that marks a
// key as set (rgbvalue or light_mode) being 0 only deletes.
TEST_F(RecordsTest, PerKeyColoursAreReplacedAndRemovedPerOwner) {
    struct Table {
        const char* name;
        const char* owner_column;
        const char* value_column;
        std::function<int(int owner, int keycode, int value)> set;
    };
    const std::vector<Table> tables = {
        {"t_key_rgb_data", "light_id", "rgbvalue",
         [&](int owner, int key, int value) { return store.SetKeyRgb(owner, key, value); }},
        {"t_customrgb_data", "customlight_id", "rgbvalue",
         [&](int owner, int key, int value) {
             return store.SetCustomRgb({0, owner, key, value, value == 0 ? 0 : 3, 1, 2});
         }},
        {"t_custommodergb_data", "customlight_id", "rgbvalue",
         [&](int owner, int key, int value) {
             return store.SetCustomModeRgb({0, owner, key, value, value == 0 ? 0 : 3, 1, 2});
         }},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const std::string count = std::string("SELECT count(*) FROM ") + t.name;
        const std::string value_of = std::string("SELECT ") + t.value_column + " FROM " + t.name +
                                     " WHERE " + t.owner_column + " = 1 AND keycode = 10";
        const int first = t.set(1, 10, 0x0000ff);
        EXPECT_GT(first, 0);
        EXPECT_GT(t.set(2, 10, 0x00ff00), 0);  // same key, other owner
        EXPECT_GT(t.set(1, 11, 0xff0000), 0);
        EXPECT_GT(t.set(1, 10, 0x123456), first);
        EXPECT_EQ(raw.Int(count), 3);
        EXPECT_EQ(raw.Int(value_of), 0x123456);

        EXPECT_EQ(t.set(1, 10, 0), 0);
        EXPECT_EQ(raw.Int(count), 2);
        EXPECT_EQ(raw.Int(value_of), -1);  // no row
        EXPECT_EQ(raw.Int(count + " WHERE " + t.owner_column + " = 2 AND keycode = 10"), 1);
    }
    std::vector<KeyRgbRecord> rgbs;
    ASSERT_EQ(store.GetKeyRgbs(1, rgbs), 1);
    EXPECT_EQ(rgbs[0].keycode, 11);
    EXPECT_EQ(rgbs[0].rgbvalue, 0xff0000);
}

TEST_F(RecordsTest, SetCustomRgbsReplacesKeysAndStoresLightModeZero) {
    const int light = store.AddCustomLight(1, u"light");
    const int other = store.AddCustomLight(1, u"other");
    store.SetCustomRgb({0, light, 4, 0x1, 1, 0, 0});
    store.SetCustomRgb({0, other, 4, 0x2, 1, 0, 0});
    EXPECT_TRUE(store.SetCustomRgbs({
        {0, light, 4, 0xaa, 0, 1, 2},  // light_mode 0 is stored too, replacing the old row
        {0, light, 5, 0xbb, 2, 0, 1},
        {0, light, 5, 0xcc, 3, 0, 1},  // a later record for the same key wins
    }));
    std::vector<CustomRgbRecord> rgbs;
    ASSERT_EQ(store.GetCustomRgbs(light, rgbs), 2);
    EXPECT_EQ(rgbs[0].keycode, 4);
    EXPECT_EQ(rgbs[0].rgbvalue, 0xaa);
    EXPECT_EQ(rgbs[0].light_mode, 0);
    EXPECT_EQ(rgbs[0].colortype, 1);
    EXPECT_EQ(rgbs[0].light_type, 2);
    EXPECT_EQ(rgbs[1].rgbvalue, 0xcc);
    ASSERT_EQ(store.GetCustomRgbs(other, rgbs), 1);
    EXPECT_EQ(rgbs[0].rgbvalue, 0x2);
}

TEST_F(RecordsTest, AddCustomModeRgbsOnlyInserts) {
    const int mode = store.AddCustomLightMode(1, u"mode");
    store.SetCustomModeRgb({0, mode, 4, 0x1, 1, 0, 0});
    EXPECT_TRUE(store.AddCustomModeRgbs({{0, mode, 4, 0x2, 0, 0, 0}, {0, mode, 5, 0x3, 1, 0, 0}}));
    std::vector<CustomRgbRecord> rgbs;
    EXPECT_EQ(store.GetCustomModeRgbs(mode, rgbs), 3);
    EXPECT_TRUE(store.DeleteCustomModeRgbs(mode));
    EXPECT_EQ(store.GetCustomModeRgbs(mode, rgbs), 0);
    EXPECT_TRUE(store.AddCustomModeRgbs({}));
}

TEST_F(RecordsTest, MacroStepsComeBackInRecordIndexOrder) {
    const int macro = store.AddMacro(u"long");
    std::vector<MacroStep> steps;
    for (int i = 0; i < 600; ++i) {
        steps.push_back(
            {0, macro, i % 3, i, 4 + i % 50, u"step " + std::u16string(1, u'a' + i % 26)});
    }
    std::vector<MacroStep> shuffled = steps;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    EXPECT_TRUE(store.AddMacroSteps(shuffled));

    std::vector<MacroStep> read;
    ASSERT_EQ(store.GetMacroSteps(macro, read), 600);
    for (int i = 0; i < 600; ++i) {
        MacroStep expected = steps[i];
        expected.record_id = read[i].record_id;
        EXPECT_EQ(read[i], expected) << i;
    }
    EXPECT_EQ(store.CountMacroSteps(), 600);
}

TEST_F(RecordsTest, MacroHeadsAndCountOverAllMacros) {
    const int a = store.AddMacro(u"a");
    const int b = store.AddMacroInfo({0, u"b", 3, 2, 250});
    const int c = store.AddMacro(u"c");
    store.AddMacroSteps({{0, a, 1, 0, 4, u""}, {0, a, 2, 1, 4, u""}});
    store.AddMacroSteps({{0, b, 1, 0, 5, u""}, {0, b, 2, 1, 5, u""}, {0, b, 3, 2, 30, u""}});
    EXPECT_EQ(store.CountMacroSteps(), 5);

    MacroInfo info;
    ASSERT_TRUE(store.GetMacro(a, info));
    EXPECT_EQ(info, (MacroInfo{a, u"a", 1, 1, 0}));
    EXPECT_TRUE(store.SetMacroName(b, u"renamed"));
    EXPECT_TRUE(store.UpdateMacroPlayback({b, u"ignored", 9, 3, 100}));
    ASSERT_TRUE(store.GetMacro(b, info));
    EXPECT_EQ(info, (MacroInfo{b, u"renamed", 9, 3, 100}));
    EXPECT_FALSE(store.GetMacro(999, info));

    std::vector<MacroInfo> macros;
    ASSERT_EQ(store.ListMacros(macros), 3);
    EXPECT_EQ(macros[0].macro_id, a);
    EXPECT_EQ(macros[2].macro_id, c);

    EXPECT_TRUE(store.DeleteMacroSteps(b));
    EXPECT_EQ(store.CountMacroSteps(), 2);
}

// The two-step deletes remove the parent and only its own children.
TEST_F(RecordsTest, TwoStepDeletesRemoveOnlyTheirOwnChildren) {
    struct Case {
        const char* name;
        const char* children;
        std::function<int()> add_parent;
        std::function<void(int parent)> add_child;
        std::function<bool(int parent)> remove;
        const char* parents;
    };
    const std::vector<Case> cases = {
        {"macro", "t_macrorecord", [&] { return store.AddMacro(u"m"); },
         [&](int p) {
             store.AddMacroSteps({{0, p, 1, 0, 4, u""}, {0, p, 2, 1, 4, u""}});
         },
         [&](int p) { return store.RemoveMacro(p); }, "t_macro_data"},
        {"custom light", "t_customrgb_data", [&] { return store.AddCustomLight(1, u"l"); },
         [&](int p) {
             store.SetCustomRgbs({{0, p, 4, 1, 1, 0, 0}, {0, p, 5, 1, 1, 0, 0}});
         },
         [&](int p) { return store.DeleteCustomLight(p); }, "t_customlight_data"},
        {"custom light mode", "t_custommodergb_data",
         [&] { return store.AddCustomLightMode(1, u"m"); },
         [&](int p) {
             store.AddCustomModeRgbs({{0, p, 4, 1, 1, 0, 0}, {0, p, 5, 1, 1, 0, 0}});
         },
         [&](int p) { return store.DeleteCustomLightMode(p); }, "t_customlightmode_data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int keep = c.add_parent();
        const int gone = c.add_parent();
        c.add_child(keep);
        c.add_child(gone);
        const std::string children = std::string("SELECT count(*) FROM ") + c.children;
        ASSERT_EQ(raw.Int(children), 4);
        EXPECT_TRUE(c.remove(gone));
        EXPECT_EQ(raw.Int(children), 2);
        EXPECT_EQ(
            raw.Int(children + " WHERE " +
                    (std::string(c.children) == "t_macrorecord" ? "macro_id" : "customlight_id") +
                    " = " + std::to_string(keep)),
            2);
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + c.parents), 1);
    }
}

// A write that fails halfway leaves what was there before (forced with a trigger).
TEST_F(RecordsTest, AFailedReplaceKeepsTheOldRow) {
    KeyAssignment key{0, 4, 30, 0, 0, u"", 2, 31, 0, 0, u"old"};
    ASSERT_GT(store.SetKey(key), 0);
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER no_999 BEFORE INSERT ON t_key_data WHEN NEW.macrovalue "
                 "= 999 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    key.macrovalue = 999;
    key.macrodesc = u"new";
    EXPECT_EQ(store.SetKey(key), 0);
    KeyAssignment read;
    ASSERT_TRUE(store.GetKey(4, 0, 30, read));
    EXPECT_EQ(read.macrodesc, u"old");

    const int macro = store.AddMacro(u"m");
    store.AddMacroSteps({{0, macro, 1, 0, 4, u""}});
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER keep_steps BEFORE DELETE ON t_macrorecord BEGIN SELECT "
                 "RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(store.RemoveMacro(macro));
    MacroInfo info;
    EXPECT_TRUE(store.GetMacro(macro, info));  // the macro stays with its steps
    EXPECT_EQ(store.CountMacroSteps(), 1);

    // A batch keeps going past a failing row and reports it.
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER no_7 BEFORE INSERT ON t_macrorecord WHEN NEW.value = 7 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(store.AddMacroSteps(
        {{0, macro, 1, 1, 5, u""}, {0, macro, 1, 2, 7, u""}, {0, macro, 1, 3, 8, u""}}));
    EXPECT_EQ(store.CountMacroSteps(), 3);
}

TEST_F(RecordsTest, ListQueriesReadOnlyIdProfileAndName) {
    const int light = store.AddCustomLight(1, u"light");
    const int mode = store.AddCustomLightMode(1, u"mode");
    store.AddCustomLight(2, u"elsewhere");
    std::vector<CustomLightInfo> list;
    ASSERT_EQ(store.ListCustomLights(1, list), 1);
    EXPECT_EQ(list[0], (CustomLightInfo{light, 1, u"light", 0, 0}));
    ASSERT_EQ(store.ListCustomLightModes(1, list), 1);
    EXPECT_EQ(list[0], (CustomLightInfo{mode, 1, u"mode", 0, 0}));

    int speed = -1;
    EXPECT_TRUE(store.GetCustomLightSpeed(light, speed));
    EXPECT_EQ(speed, 15);
    EXPECT_TRUE(store.SetCustomLightSpeed(light, 3));
    EXPECT_TRUE(store.GetCustomLightSpeed(light, speed));
    EXPECT_EQ(speed, 3);
    EXPECT_FALSE(store.GetCustomLightSpeed(999, speed));
    EXPECT_EQ(speed, 0);

    int brightness = -1;
    EXPECT_TRUE(store.GetCustomLightModeBrightness(mode, brightness));
    EXPECT_EQ(brightness, 15);
    EXPECT_TRUE(store.SetCustomLightModeBrightness(mode, 7));
    EXPECT_TRUE(store.RenameCustomLightMode(mode, u"renamed"));
    EXPECT_TRUE(store.GetCustomLightModeBrightness(mode, brightness));
    EXPECT_EQ(brightness, 7);
    ASSERT_EQ(store.ListCustomLightModes(1, list), 1);
    EXPECT_EQ(list[0].name, u"renamed");

    const int layer = store.AddMusicLayer(1, u"loud");
    MusicLayerInfo changed{0, 0, u"", 2, 5, 120, 1, 40};
    EXPECT_TRUE(store.UpdateMusicLayer(layer, changed));
    std::vector<MusicLayerInfo> layers;
    ASSERT_EQ(store.ListMusicLayers(1, layers), 2);
    EXPECT_EQ(layers[1], (MusicLayerInfo{layer, 1, u"loud", 0, 0, 0, 0, 0}));
    MusicLayerInfo read;
    ASSERT_TRUE(store.GetMusicLayer(layer, read));
    EXPECT_EQ(read, (MusicLayerInfo{layer, 1, u"loud", 2, 5, 120, 1, 40}));
}

TEST_F(RecordsTest, SelectionsMoveAndMissingSelectionsReadZero) {
    EXPECT_EQ(store.GetSelectedLightMode(1), 0);  // no light rows yet
    store.EnsureProfileDefaults(1);
    EXPECT_TRUE(store.SelectLightMode(1, 4));
    EXPECT_EQ(store.GetSelectedLightMode(1), 4);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE sel = 1"), 1);
    EXPECT_EQ(store.GetSelectedLightMode(2), 0);

    LightModeRecord settings;
    settings.colortype = 2;
    settings.byte2 = 200;
    settings.byte3 = 1;
    settings.byte4 = 2;
    settings.byte5 = 3;
    settings.byte6 = 4;
    settings.byte7 = 255;
    EXPECT_TRUE(store.UpdateLightMode(1, 4, settings));
    LightModeRecord read;
    ASSERT_TRUE(store.GetLightMode(1, 4, read));
    EXPECT_EQ(read.colortype, 2);
    EXPECT_EQ(read.byte2, 200);
    EXPECT_EQ(read.byte7, 255);
    EXPECT_EQ(read.sel, 1);
    EXPECT_FALSE(store.GetLightMode(1, 21, read));

    const int first = store.GetSelectedMusicLayer(1);
    const int second = store.AddMusicLayer(1, u"second");
    EXPECT_TRUE(store.SelectMusicLayer(1, second));
    EXPECT_EQ(store.GetSelectedMusicLayer(1), second);
    EXPECT_TRUE(store.RenameMusicLayer(first, u"first"));
    EXPECT_TRUE(store.DeleteMusicLayer(second));
    EXPECT_EQ(store.GetSelectedMusicLayer(1), 0);
    EXPECT_EQ(store.GetSelectedMusicLayer(2), 0);
}

TEST_F(RecordsTest, ProfilesAreAlwaysUserProfilesAndKeepTheirKeysWhenDeleted) {
    const int id = store.AddProfile({0, u"Game's \"profile\"; DROP TABLE t_keyprofile; --",
                                     u"/usr/bin/game", kKeyProfileLayout});
    EXPECT_EQ(id, 5);
    std::vector<KeyProfile> users;
    ASSERT_EQ(store.ListProfiles(kKeyProfileUser, users), 2);
    EXPECT_EQ(users[1], (KeyProfile{5, u"Game's \"profile\"; DROP TABLE t_keyprofile; --",
                                    u"/usr/bin/game", kKeyProfileUser}));
    EXPECT_TRUE(store.RenameProfile(id, u"Spiel"));
    std::u16string name;
    EXPECT_TRUE(store.GetProfileName(id, name));
    EXPECT_EQ(name, u"Spiel");

    store.SetKey({0, id, 4, 0, 0, u"", 2, 5, 0, 0, u"B"});
    EXPECT_TRUE(store.DeleteProfile(id));
    EXPECT_FALSE(store.GetProfileName(id, name));
    EXPECT_EQ(name, u"");
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 5"), 1);
}

TEST_F(RecordsTest, KeyOtherDataRoundTrip) {
    const int value = store.AddKeyOtherData(u"Editor", u"/usr/bin/gedit --new-window", 8);
    ASSERT_GT(value, 0);
    std::u16string desc, param;
    int type = 0;
    EXPECT_TRUE(store.GetKeyOtherData(value, desc, param, type));
    EXPECT_EQ(desc, u"Editor");
    EXPECT_EQ(param, u"/usr/bin/gedit --new-window");
    EXPECT_EQ(type, 8);
    EXPECT_FALSE(store.GetKeyOtherData(value + 1, desc, param, type));
    EXPECT_EQ(desc, u"");
    EXPECT_EQ(param, u"");
    EXPECT_EQ(type, 0);
    EXPECT_GT(store.AddKeyOtherData(u"", u"", 10), value);
}

TEST_F(RecordsTest, NullTextColumnsReadAsEmpty) {
    ASSERT_TRUE(raw.Exec("INSERT INTO t_keyprofile(name, app, type) VALUES (NULL, NULL, 2)"));
    std::vector<KeyProfile> users;
    ASSERT_EQ(store.ListProfiles(kKeyProfileUser, users), 2);
    EXPECT_EQ(users[1].name, u"");
    EXPECT_EQ(users[1].app, u"");
}

// Every operation on a store that never opened gives its failure value.
TEST(ClosedStoreTest, EveryOperationFailsQuietly) {
    ConfigStore store;
    std::u16string text = u"stale";
    int number = -1;
    EXPECT_FALSE(store.SetConfigValue(1, u"gamemode", u"1"));
    EXPECT_FALSE(store.GetConfigValue(1, u"tab_item", text));
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(store.UpdateLightMode(1, 1, {}));
    EXPECT_FALSE(store.SelectLightMode(1, 1));
    EXPECT_EQ(store.GetSelectedLightMode(1), 0);
    LightModeRecord light;
    EXPECT_FALSE(store.GetLightMode(1, 1, light));
    EXPECT_EQ(store.SetKeyRgb(1, 4, 5), 0);
    EXPECT_EQ(store.AddMacro(u"m"), 0);
    EXPECT_EQ(store.AddMacroInfo({}), 0);
    EXPECT_FALSE(store.SetMacroName(1, u"x"));
    EXPECT_FALSE(store.UpdateMacroPlayback({}));
    EXPECT_FALSE(store.RemoveMacro(1));
    MacroInfo macro;
    EXPECT_FALSE(store.GetMacro(1, macro));
    EXPECT_FALSE(store.AddMacroSteps({{0, 1, 1, 0, 4, u""}}));
    EXPECT_FALSE(store.DeleteMacroSteps(1));
    EXPECT_EQ(store.CountMacroSteps(), 0);
    EXPECT_EQ(store.AddKeyOtherData(u"d", u"p", 8), 0);
    std::u16string param;
    EXPECT_FALSE(store.GetKeyOtherData(1, text, param, number));
    EXPECT_EQ(store.AddCustomLight(1, u"l"), 0);
    EXPECT_FALSE(store.SetCustomLightSpeed(1, 2));
    EXPECT_FALSE(store.GetCustomLightSpeed(1, number));
    EXPECT_FALSE(store.DeleteCustomLight(1));
    EXPECT_EQ(store.SetCustomRgb({0, 1, 4, 5, 1, 0, 0}), 0);
    EXPECT_FALSE(store.SetCustomRgbs({{0, 1, 4, 5, 1, 0, 0}}));
    EXPECT_EQ(store.AddCustomLightMode(1, u"m"), 0);
    EXPECT_FALSE(store.RenameCustomLightMode(1, u"x"));
    EXPECT_FALSE(store.SetCustomLightModeBrightness(1, 2));
    EXPECT_FALSE(store.GetCustomLightModeBrightness(1, number));
    EXPECT_FALSE(store.DeleteCustomLightMode(1));
    EXPECT_EQ(store.SetCustomModeRgb({0, 1, 4, 5, 1, 0, 0}), 0);
    EXPECT_FALSE(store.AddCustomModeRgbs({{0, 1, 4, 5, 1, 0, 0}}));
    EXPECT_FALSE(store.DeleteCustomModeRgbs(1));
    EXPECT_EQ(store.AddMusicLayer(1, u"l"), 0);
    EXPECT_FALSE(store.DeleteMusicLayer(1));
    EXPECT_FALSE(store.RenameMusicLayer(1, u"x"));
    MusicLayerInfo layer;
    EXPECT_FALSE(store.GetMusicLayer(1, layer));
    EXPECT_FALSE(store.UpdateMusicLayer(1, layer));
    EXPECT_FALSE(store.SelectMusicLayer(1, 1));
    EXPECT_EQ(store.GetSelectedMusicLayer(1), 0);
    EXPECT_EQ(store.AddProfile({}), 0);
    EXPECT_FALSE(store.DeleteProfile(1));
    EXPECT_FALSE(store.RenameProfile(1, u"x"));
    EXPECT_FALSE(store.GetProfileName(1, text));
    EXPECT_EQ(store.SetKey({0, 4, 30, 0, 0, u"", 2, 31, 0, 0, u""}), 0);
    KeyAssignment key;
    EXPECT_FALSE(store.GetKey(4, 0, 30, key));
    EXPECT_FALSE(store.DeleteProfileKeys(4));
    EXPECT_TRUE(store.EnsureProfileDefaults(1));
    store.InsertConfigDefaults(1);
    store.Reset();

    // List operations clear what the caller's list held.
    std::vector<KeyRgbRecord> rgbs(2);
    EXPECT_EQ(store.GetKeyRgbs(1, rgbs), 0);
    EXPECT_TRUE(rgbs.empty());
    std::vector<MacroInfo> macros(2);
    EXPECT_EQ(store.ListMacros(macros), 0);
    EXPECT_TRUE(macros.empty());
    std::vector<MacroStep> steps(2);
    EXPECT_EQ(store.GetMacroSteps(1, steps), 0);
    EXPECT_TRUE(steps.empty());
    std::vector<CustomLightInfo> lights(2);
    EXPECT_EQ(store.ListCustomLights(1, lights), 0);
    EXPECT_TRUE(lights.empty());
    lights.resize(2);
    EXPECT_EQ(store.ListCustomLightModes(1, lights), 0);
    EXPECT_TRUE(lights.empty());
    std::vector<CustomRgbRecord> custom(2);
    EXPECT_EQ(store.GetCustomRgbs(1, custom), 0);
    EXPECT_TRUE(custom.empty());
    custom.resize(2);
    EXPECT_EQ(store.GetCustomModeRgbs(1, custom), 0);
    EXPECT_TRUE(custom.empty());
    std::vector<MusicLayerInfo> layers(2);
    EXPECT_EQ(store.ListMusicLayers(1, layers), 0);
    EXPECT_TRUE(layers.empty());
    std::vector<KeyProfile> profiles(2);
    EXPECT_EQ(store.ListProfiles(2, profiles), 0);
    EXPECT_TRUE(profiles.empty());
    std::vector<KeyAssignment> keys(2);
    EXPECT_EQ(store.ListKeys(4, 0, keys), 0);
    EXPECT_TRUE(keys.empty());

    // Closing after a close is harmless.
    EXPECT_TRUE(store.Close());
    EXPECT_FALSE(store.opened());
}

}  // namespace
}  // namespace brevant
