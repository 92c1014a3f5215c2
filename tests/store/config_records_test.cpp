// The record operations: results, set-with-delete rules, batches, lists and lazy defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "common/test_support.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

// Fixture for the record tests. gtest builds a new one for each test, so each test starts from its
// own fresh store file. The members must stay in this order, because members are initialised in
// declaration order and both store and raw are built from s.
class RecordsTest : public ::testing::Test {
  protected:
    // Holds the store on disk. It must be declared first: store and raw below are initialised from
    // it.
    StoreOnDisk s;
    ConfigStore& store = s.store;
    // A second connection to the same file. The tests use it to count rows and to create triggers
    // directly, so they can check what the store really wrote instead of trusting its own reads.
    RawDb raw{s.path()};

    // A setting as read: its value, "<none>" without a row, "<error>" when the read failed.
    std::u16string Config(int profile, std::u16string_view key) {
        const auto read = store.ReadConfigValue(profile, key);
        if (!read) return u"<error>";
        return read->value_or(u"<none>");
    }
    // A key's row; nullopt without one (a failed read is a test failure).
    std::optional<KeyAssignment> Key(int profile, int fnlayer, int keyvalue) {
        // A failed read is recorded as a failure but does not stop the test; it then returns
        // nullopt, the same as a missing row.
        auto read = store.ReadKey(profile, fnlayer, keyvalue);
        EXPECT_TRUE(read.ok()) << read.reason();
        return read ? *read : std::nullopt;
    }
    int NewMacro(std::u16string_view name) {
        // macro_id 0 is replaced by the id the store assigns, as ReadMacro(a) later returns
        // MacroInfo{a, "a", 1, 1, 0}. On failure this returns 0, so callers' ASSERT_GT checks
        // catch it.
        const auto id = store.WriteNewMacro({0, std::u16string(name), 1, 1, 0});
        EXPECT_TRUE(id.ok()) << id.reason();
        return id.value_or(0);
    }
};

// WriteConfigValue only updates. The rows it can change come from WriteProfileDefaults, which
// creates 11 for a profile.
TEST_F(RecordsTest, WriteConfigValueOnlyChangesExistingRows) {
    // No row yet: not found, nothing created.
    const Status missing = store.WriteConfigValue(1, u"gamemode", u"1");
    EXPECT_TRUE(missing.Is(ErrorCode::kNotFound)) << missing.reason();
    // The refused write created no row, so the table is still empty.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 0);

    ASSERT_TRUE(store.WriteProfileDefaults(1).ok());
    // The overload that takes an int stores it as text: reading gamemode back gives "1".
    EXPECT_TRUE(store.WriteConfigValue(1, u"gamemode", 1).ok());
    EXPECT_TRUE(store.WriteConfigValue(1, u"sleep_light", u"3").ok());
    EXPECT_EQ(Config(1, u"gamemode"), u"1");
    EXPECT_EQ(Config(1, u"sleep_light"), u"3");
    // Both writes changed default rows in place, so the count stays at the 11 that
    // WriteProfileDefaults made.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 11);
    // Another profile number's row is another row.
    EXPECT_EQ(Config(2, u"gamemode"), u"<none>");
    // Defaults were written only for profile 1, so profile 2 has no gamemode row to update.
    EXPECT_TRUE(store.WriteConfigValue(2, u"gamemode", 1).Is(ErrorCode::kNotFound));
}

// Profile 9 has no rows, so every case starts from an empty key.
TEST_F(RecordsTest, ReadingWithDefaultsCreatesOnlyTheThreeLazyDefaults) {
    struct Case {
        std::u16string key;
        std::u16string lazy;  // empty: no default
    };
    // Only keyboard_layout, tab_item and button_respondtime get a default, "1", "0" and "2". Keys
    // must match exactly: "tab_item " with a trailing space gets nothing, like gamemode and
    // version.
    const std::vector<Case> cases = {
        {u"keyboard_layout", u"1"}, {u"tab_item", u"0"}, {u"button_respondtime", u"2"},
        {u"gamemode", u""},         {u"version", u""},   {u"tab_item ", u""},
    };
    for (const Case& c : cases) {
        // Copies each UTF-16 unit into a char. This keeps the text only because every key here is
        // ASCII; the result is used in SQL and failure messages.
        const std::string key(c.key.begin(), c.key.end());
        // The result is a status around an optional value: ok with nullopt means the key has no
        // default and no row was added.
        const auto value = store.ReadConfigValueAddingDefault(9, c.key);
        ASSERT_TRUE(value.ok()) << key << ": " << value.reason();
        EXPECT_EQ(value->has_value(), !c.lazy.empty()) << key;
        EXPECT_EQ(value->value_or(u""), c.lazy) << key;
        // The key is pasted into the SQL text. This works because none of these keys contains a
        // quote.
        const int rows =
            raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 9 AND key = '" + key + "'");
        // A row is created exactly when a default value is returned.
        EXPECT_EQ(rows, c.lazy.empty() ? 0 : 1) << key;
        // The next read finds the created row, and a second read adds no other.
        EXPECT_EQ(Config(9, c.key), c.lazy.empty() ? u"<none>" : c.lazy) << key;
        // A second defaulting read gives the same value, and the unchanged count just below shows
        // it did not add a duplicate row.
        EXPECT_EQ(store.ReadConfigValueAddingDefault(9, c.key)->value_or(u""), c.lazy) << key;
        EXPECT_EQ(
            raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 9 AND key = '" + key + "'"),
            rows)
            << key;
    }
    // A stored value is read as it is.
    ASSERT_TRUE(store.WriteConfigValue(9, u"tab_item", 5).ok());
    // Once a row exists, its stored value is returned instead of the default.
    EXPECT_EQ(store.ReadConfigValueAddingDefault(9, u"tab_item")->value_or(u""), u"5");
}

// KeyAssignment is keyed by profile, keyvalue and fnlayer. Layers 0 and 1 of key 30 are separate
// rows here.
TEST_F(RecordsTest, WriteKeyKeepsAtMostOneRowPerKeyAndLayer) {
    const int profile = 4;
    KeyAssignment a{0, profile, 30, 0, 30, u"1", 2, 31, 0, 0, u"2"};
    // value_or(0) turns a failed write into 0, so ASSERT_GT reports it.
    const int first = store.WriteKey(a).value_or(0);
    ASSERT_GT(first, 0);
    KeyAssignment fn = a;
    fn.fnlayer = 1;
    fn.macrovalue = 58;
    ASSERT_GT(store.WriteKey(fn).value_or(0), 0);

    // Setting again replaces the row: new key_id, new contents.
    a.macrotype = 5;
    a.macrovalue = 12;
    a.macro2value = 3;
    a.macro3value = 4;
    // Cyrillic text and an emoji outside the Basic Multilingual Plane, which needs a surrogate
    // pair in UTF-16, must round-trip exactly.
    a.layoutkeydesc = u"ключ";
    a.macrodesc = u"宏 \U0001F600";
    // Replacing a row gives it a new, larger key_id instead of updating the old one, so the
    // expected row copies the new id.
    const int second = store.WriteKey(a).value_or(0);
    ASSERT_GT(second, first);
    KeyAssignment expected = a;
    expected.key_id = second;
    EXPECT_EQ(Key(profile, 0, 30), expected);
    // Still two rows for profile 4: the replaced layer-0 row and the layer-1 row.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), 2);

    // keyvalue 0 is refused and touches nothing, whatever else the assignment holds.
    KeyAssignment zero_key = a;
    zero_key.keyvalue = 0;
    // keyvalue 0 is rejected before macrovalue is looked at. Even with macrovalue 0, which would
    // otherwise mean delete, it gives kInvalidArgument, and the count below shows nothing was
    // removed.
    EXPECT_EQ(store.WriteKey(zero_key).code(), ErrorCode::kInvalidArgument);
    zero_key.macrovalue = 0;
    EXPECT_EQ(store.WriteKey(zero_key).code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), 2);

    // macrovalue 0 removes the key's row of that layer and inserts nothing.
    KeyAssignment clear = a;
    clear.macrovalue = 0;
    // macrovalue 0 succeeds with id 0, which callers can tell apart from a real key_id, since
    // those are greater than 0.
    const auto cleared = store.WriteKey(clear);
    ASSERT_TRUE(cleared.ok()) << cleared.reason();
    EXPECT_EQ(*cleared, 0);
    EXPECT_FALSE(Key(profile, 0, 30).has_value());
    // Only layer 0 was cleared; the layer-1 row of the same key stays.
    EXPECT_TRUE(Key(profile, 1, 30).has_value());
    // The table-wide count adds the one remaining profile-4 row to the 35 rows the fresh store
    // already holds for other profiles.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35 + 1);
}

TEST_F(RecordsTest, ReadKeysGivesOneProfileAndLayer) {
    for (int key : {4, 5, 6}) {
        // Writes keys 4, 5 and 6 on layer 0 with macrovalue key + 1; for example, key 6 gets 7.
        ASSERT_TRUE(store.WriteKey({0, 4, key, 0, 0, u"", 2, key + 1, 0, 0, u""}).ok());
    }
    ASSERT_TRUE(store.WriteKey({0, 4, 7, 1, 0, u"", 2, 9, 0, 0, u""}).ok());
    ASSERT_TRUE(store.WriteKey({0, 5, 4, 0, 0, u"", 2, 9, 0, 0, u""}).ok());
    // Only rows matching both profile 4 and layer 0 come back: the layer-1 key 7 and profile 5's
    // key 4 are left out.
    const auto layer0 = store.ReadKeys(4, 0);
    ASSERT_TRUE(layer0.ok()) << layer0.reason();
    ASSERT_EQ(layer0->size(), 3u);
    // Entry 2 is the last one written, key 6, with macrovalue 6 + 1 = 7.
    EXPECT_EQ((*layer0)[2].keyvalue, 6);
    EXPECT_EQ((*layer0)[2].macrovalue, 7);
    EXPECT_EQ(store.ReadKeys(4, 1)->size(), 1u);
    EXPECT_EQ(store.ReadKeys(5, 0)->size(), 1u);
    // A fresh store already holds 33 layer-0 keys for profile 3 and none for profile 6. An empty
    // result is success, not an error.
    EXPECT_EQ(store.ReadKeys(3, 0)->size(), 33u);
    EXPECT_TRUE(store.ReadKeys(6, 0)->empty());
}

// The records read as {id, light, keycode, rgbvalue, light_mode, colortype, light_type}, as the
// checks below show. WriteCustomRgbs replaces rows per light and keycode.
TEST_F(RecordsTest, WriteCustomRgbsReplacesKeysPerLightAndStoresLightModeZero) {
    const int light = *store.WriteNewCustomLight(1, u"light");
    const int other = *store.WriteNewCustomLight(1, u"other");
    ASSERT_TRUE(store.WriteCustomRgbs({{0, light, 4, 0x1, 1, 0, 0}}).ok());
    // Same keycode 4, but a different light: it must not replace light's row.
    ASSERT_TRUE(store.WriteCustomRgbs({{0, other, 4, 0x2, 1, 0, 0}}).ok());  // same key
    EXPECT_TRUE(store
                    .WriteCustomRgbs({
                        // light_mode 0 is stored too, replacing the old row
                        {0, light, 4, 0xaa, 0, 1, 2},
                        {0, light, 5, 0xbb, 2, 0, 1},
                        // a later record for the same key wins
                        {0, light, 5, 0xcc, 3, 0, 1},
                    })
                    .ok());
    // Two rows, ordered keycode 4 then 5. Key 4's old 0x1 was replaced by 0xaa with light_mode 0,
    // and key 5 holds 0xcc, the later of its two records in the batch.
    const auto rgbs = store.ReadCustomRgbs(light);
    ASSERT_TRUE(rgbs.ok()) << rgbs.reason();
    ASSERT_EQ(rgbs->size(), 2u);
    EXPECT_EQ((*rgbs)[0].keycode, 4);
    EXPECT_EQ((*rgbs)[0].rgbvalue, 0xaa);
    EXPECT_EQ((*rgbs)[0].light_mode, 0);
    EXPECT_EQ((*rgbs)[0].colortype, 1);
    EXPECT_EQ((*rgbs)[0].light_type, 2);
    EXPECT_EQ((*rgbs)[1].rgbvalue, 0xcc);
    const auto others = store.ReadCustomRgbs(other);
    // The other light's key 4 keeps its 0x2.
    ASSERT_EQ(others->size(), 1u);
    EXPECT_EQ((*others)[0].rgbvalue, 0x2);
}

// ReplaceCustomModeRgbs swaps the whole set of one mode's rows and leaves other modes' rows alone.
TEST_F(RecordsTest, ReplaceCustomModeRgbsReplacesOnlyItsOwnMode) {
    const int mode = *store.WriteNewCustomLightMode(1, u"mode");
    const int other = *store.WriteNewCustomLightMode(1, u"other");
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(other, {{0, other, 4, 0x9, 1, 0, 0}}).ok());
    // Every record is stored as given, light_mode 0 too.
    ASSERT_TRUE(
        store.ReplaceCustomModeRgbs(mode, {{0, mode, 4, 0x2, 0, 0, 0}, {0, mode, 5, 0x3, 1, 0, 0}})
            .ok());
    EXPECT_EQ(store.ReadCustomModeRgbs(mode)->size(), 2u);
    // An empty list is allowed and clears the mode.
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, {}).ok());
    EXPECT_TRUE(store.ReadCustomModeRgbs(mode)->empty());
    ASSERT_EQ(store.ReadCustomModeRgbs(other)->size(), 1u);
    EXPECT_EQ(store.ReadCustomModeRgbs(other)->front().rgbvalue, 0x9);
}

// Writes 600 steps in shuffled order and expects them back sorted by their index field.
TEST_F(RecordsTest, MacroStepsComeBackInRecordIndexOrder) {
    const int macro = NewMacro(u"long");
    std::vector<MacroStep> steps;
    // Fields are {record_id, macro_id, i % 3, index i, value 4 + i % 50, description}. The
    // description ends in a letter a to z chosen by i % 26; for example, i = 27 gives "step b".
    for (int i = 0; i < 600; ++i) {
        steps.push_back(
            {0, macro, i % 3, i, 4 + i % 50, u"step " + std::u16string(1, u'a' + i % 26)});
    }
    std::vector<MacroStep> shuffled = steps;
    // The fixed seed gives the same order on every run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    EXPECT_TRUE(store.WriteMacroSteps(shuffled).ok());

    const auto read = store.ReadMacroSteps(macro);
    ASSERT_TRUE(read.ok()) << read.reason();
    ASSERT_EQ(read->size(), 600u);
    for (int i = 0; i < 600; ++i) {
        MacroStep expected = steps[i];
        // record_id is assigned by the store, so it is copied from the read row before the
        // comparison.
        expected.record_id = (*read)[i].record_id;
        EXPECT_EQ((*read)[i], expected) << i;
    }
    // The count covers steps of all macros; here only this one macro exists.
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 600);
}

TEST_F(RecordsTest, MacroHeadsAndCountOverAllMacros) {
    const int a = NewMacro(u"a");
    // b gets non-default playback values 3, 2 and 250, to tell it apart from the 1, 1, 0 that
    // NewMacro gives.
    const int b = store.WriteNewMacro({0, u"b", 3, 2, 250}).value_or(0);
    const int c = NewMacro(u"c");
    ASSERT_TRUE(store.WriteMacroSteps({{0, a, 1, 0, 4, u""}, {0, a, 2, 1, 4, u""}}).ok());
    ASSERT_TRUE(
        store.WriteMacroSteps({{0, b, 1, 0, 5, u""}, {0, b, 2, 1, 5, u""}, {0, b, 3, 2, 30, u""}})
            .ok());
    // 2 steps of a plus 3 of b; c has none.
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 5);

    EXPECT_EQ(store.ReadMacro(a).value_or(std::nullopt), (MacroInfo{a, u"a", 1, 1, 0}));
    EXPECT_EQ(store.ReadMacro(b).value_or(std::nullopt), (MacroInfo{b, u"b", 3, 2, 250}));
    EXPECT_TRUE(store.WriteMacroName(b, u"renamed").ok());
    // WriteMacroPlayback stores only the three playback fields. The name "ignored" is not written,
    // so b keeps "renamed".
    EXPECT_TRUE(store.WriteMacroPlayback({b, u"ignored", 9, 3, 100}).ok());
    EXPECT_EQ(store.ReadMacro(b).value_or(std::nullopt), (MacroInfo{b, u"renamed", 9, 3, 100}));
    const auto missing = store.ReadMacro(999);
    // An unknown id is not an error: the read succeeds with no value.
    ASSERT_TRUE(missing.ok()) << missing.reason();
    EXPECT_FALSE(missing->has_value());

    const auto macros = store.ReadMacros();
    ASSERT_TRUE(macros.ok()) << macros.reason();
    ASSERT_EQ(macros->size(), 3u);
    // Macros come back in the order they were created: a first, c last.
    EXPECT_EQ((*macros)[0].macro_id, a);
    EXPECT_EQ((*macros)[2].macro_id, c);

    // Emptying one macro's steps leaves the others'.
    EXPECT_TRUE(store.ReplaceMacroSteps(b, {}).ok());
    // Only b's 3 steps were removed: 5 - 3 = 2.
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 2);
    EXPECT_EQ(store.ReadMacroSteps(a)->size(), 2u);
}

// The two-step deletes remove the parent and only its own children.
TEST_F(RecordsTest, TwoStepDeletesRemoveOnlyTheirOwnChildren) {
    // Each case has a parent table and a child table, a way to create a parent, a way to add two
    // children, and the delete under test.
    struct Case {
        const char* name;
        const char* children;
        std::function<int()> add_parent;
        std::function<Status(int parent)> add_children;
        std::function<Status(int parent)> remove;
        const char* parents;
    };
    // Lambdas capture the fixture by reference. They stay valid because the loop runs inside this
    // test.
    const std::vector<Case> cases = {
        {"macro", "t_macrorecord", [&] { return NewMacro(u"m"); },
         [&](int p) {
             return store.WriteMacroSteps({{0, p, 1, 0, 4, u""}, {0, p, 2, 1, 4, u""}});
         },
         [&](int p) { return store.WriteMacroDeleted(p); }, "t_macro_data"},
        {"custom light", "t_customrgb_data",
         [&] { return store.WriteNewCustomLight(1, u"l").value_or(0); },
         [&](int p) {
             return store.WriteCustomRgbs({{0, p, 4, 1, 1, 0, 0}, {0, p, 5, 1, 1, 0, 0}});
         },
         [&](int p) { return store.WriteCustomLightDeleted(p); }, "t_customlight_data"},
        {"custom light mode", "t_custommodergb_data",
         [&] { return store.WriteNewCustomLightMode(1, u"m").value_or(0); },
         [&](int p) {
             return store.ReplaceCustomModeRgbs(p, {{0, p, 4, 1, 1, 0, 0}, {0, p, 5, 1, 1, 0, 0}});
         },
         [&](int p) { return store.WriteCustomLightModeDeleted(p); }, "t_customlightmode_data"},
    };
    // Per case: two parents with two children each give 4 child rows. Deleting one parent must
    // leave 2 child rows, both of the kept parent, and 1 parent row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int keep = c.add_parent();
        const int gone = c.add_parent();
        ASSERT_GT(keep, 0);
        ASSERT_GT(gone, 0);
        ASSERT_TRUE(c.add_children(keep).ok());
        ASSERT_TRUE(c.add_children(gone).ok());
        // The child tables are shared with nothing else in this test, so their totals count only
        // rows made here.
        const std::string children = std::string("SELECT count(*) FROM ") + c.children;
        ASSERT_EQ(raw.Int(children), 4);
        EXPECT_TRUE(c.remove(gone).ok());
        EXPECT_EQ(raw.Int(children), 2);
        EXPECT_EQ(
            raw.Int(children + " WHERE " +
                    (std::string(c.children) == "t_macrorecord" ? "macro_id" : "customlight_id") +
                    " = " + std::to_string(keep)),
            2);
        // Exactly one parent left shows that a fresh store has no rows in these parent tables.
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + c.parents), 1);
        // A second delete finds nothing to delete and says so.
        EXPECT_TRUE(c.remove(gone).Is(ErrorCode::kNotFound));
    }
}

// A write that fails halfway leaves what was there before (forced with a trigger).
TEST_F(RecordsTest, AFailedReplaceKeepsTheOldRow) {
    // Each trigger makes SQLite abort one statement partway through a store operation. The checks
    // then show the whole operation was undone, not just the failing statement.
    KeyAssignment key{0, 4, 30, 0, 0, u"", 2, 31, 0, 0, u"old"};
    ASSERT_GT(store.WriteKey(key).value_or(0), 0);
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER no_999 BEFORE INSERT ON t_key_data WHEN NEW.macrovalue "
                 "= 999 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    key.macrovalue = 999;
    key.macrodesc = u"new";
    const auto refused = store.WriteKey(key);
    EXPECT_FALSE(refused.ok());
    // The SQLite error text reaches the caller's reason.
    EXPECT_NE(refused.reason().find("refused"), std::string::npos) << refused.reason();
    // The row with macrodesc "old" is still there, so the replace was rolled back as a whole.
    ASSERT_TRUE(Key(4, 0, 30).has_value());
    EXPECT_EQ(Key(4, 0, 30)->macrodesc, u"old");

    const int macro = NewMacro(u"m");
    ASSERT_TRUE(store.WriteMacroSteps({{0, macro, 1, 0, 4, u""}}).ok());
    // Deleting any step aborts, so deleting the macro fails after the macro row could have gone.
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER keep_steps BEFORE DELETE ON t_macrorecord BEGIN SELECT "
                 "RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(store.WriteMacroDeleted(macro).ok());
    // The macro row and its one step both survive.
    EXPECT_TRUE(store.ReadMacro(macro)->has_value());  // the macro stays with its steps
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 1);

    // A batch with a failing row stores none of its rows and says so.
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER no_7 BEFORE INSERT ON t_macrorecord WHEN NEW.value = 7 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(
        store
            .WriteMacroSteps(
                {{0, macro, 1, 1, 5, u""}, {0, macro, 1, 2, 7, u""}, {0, macro, 1, 3, 8, u""}})
            .ok());
    // Still the single earlier step: the rows with values 5 and 8 were rolled back too.
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 1);
}

// List reads filter by profile: profile 2's light is not returned.
TEST_F(RecordsTest, ListQueriesReadOnlyIdProfileAndName) {
    const int light = *store.WriteNewCustomLight(1, u"light");
    const int mode = *store.WriteNewCustomLightMode(1, u"mode");
    ASSERT_TRUE(store.WriteNewCustomLight(2, u"elsewhere").ok());
    const auto lights = store.ReadCustomLights(1);
    ASSERT_EQ(lights->size(), 1u);
    // The last two fields come back 0, because the list reads fill only id, profile and name.
    EXPECT_EQ(lights->front(), (CustomLightInfo{light, 1, u"light", 0, 0}));
    const auto modes = store.ReadCustomLightModes(1);
    ASSERT_EQ(modes->size(), 1u);
    EXPECT_EQ(modes->front(), (CustomLightInfo{mode, 1, u"mode", 0, 0}));

    // A new custom light starts with speed 15.
    EXPECT_EQ(store.ReadCustomLightSpeed(light).value_or(std::nullopt), 15);
    EXPECT_TRUE(store.WriteCustomLightSpeed(light, 3).ok());
    EXPECT_EQ(store.ReadCustomLightSpeed(light).value_or(std::nullopt), 3);
    const auto no_speed = store.ReadCustomLightSpeed(999);
    // An unknown light gives success with no value, not an error.
    ASSERT_TRUE(no_speed.ok()) << no_speed.reason();
    EXPECT_FALSE(no_speed->has_value());

    // A new custom light mode starts with brightness 15.
    EXPECT_EQ(store.ReadCustomLightModeBrightness(mode).value_or(std::nullopt), 15);
    EXPECT_TRUE(store.WriteCustomLightModeBrightness(mode, 7).ok());
    // A rename leaves the brightness written just before it unchanged.
    EXPECT_TRUE(store.WriteCustomLightModeName(mode, u"renamed").ok());
    EXPECT_EQ(store.ReadCustomLightModeBrightness(mode).value_or(std::nullopt), 7);
    ASSERT_EQ(store.ReadCustomLightModes(1)->size(), 1u);
    EXPECT_EQ(store.ReadCustomLightModes(1)->front().name, u"renamed");
    EXPECT_FALSE(store.ReadCustomLightModeBrightness(999)->has_value());
}

TEST_F(RecordsTest, MusicLayersKeepTheirSettings) {
    // A new layer gets the settings 0, 19, 300, 0 and 100.
    const int layer = store.WriteNewMusicLayer(1, u"loud").value_or(0);
    ASSERT_GT(layer, 0);
    EXPECT_EQ(store.ReadMusicLayer(layer).value_or(std::nullopt),
              (MusicLayerInfo{layer, 1, u"loud", 0, 19, 300, 0, 100}));
    // Only the settings are stored, never the name or the profile.
    ASSERT_TRUE(store.WriteMusicLayerSettings({layer, 7, u"ignored", 2, 5, 120, 1, 40}).ok());
    const auto layers = store.ReadMusicLayers(1);
    ASSERT_TRUE(layers.ok()) << layers.reason();
    // Profile 1 already has one music layer in a fresh store, so the new one is the second entry.
    ASSERT_EQ(layers->size(), 2u);
    EXPECT_EQ((*layers)[1], (MusicLayerInfo{layer, 1, u"loud", 2, 5, 120, 1, 40}));
    EXPECT_EQ(store.ReadMusicLayer(layer).value_or(std::nullopt), (*layers)[1]);
    EXPECT_TRUE(
        store.WriteMusicLayerSettings({999, 1, u"", 2, 5, 120, 1, 40}).Is(ErrorCode::kNotFound));
    EXPECT_FALSE(store.ReadMusicLayer(999)->has_value());
}

TEST_F(RecordsTest, SelectionsMoveAndMissingSelectionsReadZero) {
    // With no light rows, the selection reads as 0 instead of failing.
    EXPECT_EQ(store.ReadSelectedLightMode(1).value_or(-1), 0);  // no light rows yet
    ASSERT_TRUE(store.WriteProfileDefaults(1).ok());
    EXPECT_TRUE(store.WriteSelectedLightMode(1, 4).ok());
    EXPECT_EQ(store.ReadSelectedLightMode(1).value_or(-1), 4);
    // Selecting mode 4 leaves exactly one selected row, so the selection moves rather than adding
    // a second one.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE sel = 1"), 1);
    EXPECT_EQ(store.ReadSelectedLightMode(2).value_or(-1), 0);
    // A mode without a row is not selected; the old selection stays.
    EXPECT_TRUE(store.WriteSelectedLightMode(1, 21).Is(ErrorCode::kNotFound));
    EXPECT_EQ(store.ReadSelectedLightMode(1).value_or(-1), 4);

    LightModeRecord settings;
    settings.colortype = 2;
    settings.byte2 = 200;
    settings.byte3 = 1;
    settings.byte4 = 2;
    settings.byte5 = 3;
    settings.byte6 = 4;
    settings.byte7 = 255;
    // Fields up to 255 are stored.
    EXPECT_TRUE(store.WriteLightMode(1, 4, settings).ok());
    const auto read = store.ReadLightMode(1, 4);
    ASSERT_TRUE(read.ok() && read->has_value()) << read.reason();
    EXPECT_EQ((*read)->colortype, 2);
    EXPECT_EQ((*read)->byte2, 200);
    EXPECT_EQ((*read)->byte7, 255);
    // WriteLightMode keeps the row's selected flag: mode 4 stays selected.
    EXPECT_EQ((*read)->sel, 1);
    EXPECT_FALSE(store.ReadLightMode(1, 21)->has_value());
    // Like selecting, writing settings needs an existing mode row.
    EXPECT_TRUE(store.WriteLightMode(1, 21, settings).Is(ErrorCode::kNotFound));

    // A selected layer already exists here, so its id is above 0.
    const int first = store.ReadSelectedMusicLayer(1).value_or(0);
    ASSERT_GT(first, 0);
    const int second = store.WriteNewMusicLayer(1, u"second").value_or(0);
    EXPECT_TRUE(store.WriteSelectedMusicLayer(1, second).ok());
    EXPECT_EQ(store.ReadSelectedMusicLayer(1).value_or(-1), second);
    EXPECT_TRUE(store.WriteMusicLayerName(first, u"first").ok());
    // Deleting the selected layer does not select another one: the read then gives 0.
    EXPECT_TRUE(store.WriteMusicLayerDeleted(second).ok());
    EXPECT_EQ(store.ReadSelectedMusicLayer(1).value_or(-1), 0);
    EXPECT_EQ(store.ReadSelectedMusicLayer(2).value_or(-1), 0);
    EXPECT_TRUE(store.WriteMusicLayerDeleted(second).Is(ErrorCode::kNotFound));
    // Renaming a deleted layer fails like renaming one that never existed.
    EXPECT_TRUE(store.WriteMusicLayerName(second, u"x").Is(ErrorCode::kNotFound));
}

TEST_F(RecordsTest, ProfilesAreAlwaysUserProfilesAndKeepTheirKeysWhenDeleted) {
    // The name holds quotes, a semicolon and SQL text. It must come back unchanged, and the table
    // must still work afterwards.
    const auto id = store.WriteNewProfile({0, u"Game's \"profile\"; DROP TABLE t_keyprofile; --",
                                           u"/usr/bin/game", kKeyProfileLayout});
    ASSERT_TRUE(id.ok()) << id.reason();
    // The fresh store already holds profiles up to id 4, so the next one is 5.
    EXPECT_EQ(*id, 5);
    const auto users = store.ReadProfiles(kKeyProfileUser);
    // The type kKeyProfileLayout is not kept: the profile is listed among the user profiles, as
    // the second of two.
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ((*users)[1], (KeyProfile{5, u"Game's \"profile\"; DROP TABLE t_keyprofile; --",
                                       u"/usr/bin/game", kKeyProfileUser}));
    EXPECT_TRUE(store.WriteProfileName(*id, u"Spiel").ok());
    EXPECT_EQ(store.ReadProfileName(*id).value_or(std::nullopt), u"Spiel");

    ASSERT_TRUE(store.WriteKey({0, *id, 4, 0, 0, u"", 2, 5, 0, 0, u"B"}).ok());
    // Deleting a profile removes only its row. Its key row stays, as the count for profile 5
    // shows.
    EXPECT_TRUE(store.WriteProfileDeleted(*id).ok());
    const auto gone = store.ReadProfileName(*id);
    ASSERT_TRUE(gone.ok()) << gone.reason();
    EXPECT_FALSE(gone->has_value());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE profile = 5"), 1);
    EXPECT_TRUE(store.WriteProfileDeleted(*id).Is(ErrorCode::kNotFound));
    EXPECT_TRUE(store.WriteProfileName(*id, u"x").Is(ErrorCode::kNotFound));
}

TEST_F(RecordsTest, KeyOtherDataRoundTrip) {
    // Returns the new row's id, above 0.
    const auto value = store.WriteKeyOtherData(u"Editor", u"/usr/bin/gedit --new-window", 8);
    ASSERT_TRUE(value.ok()) << value.reason();
    ASSERT_GT(*value, 0);
    const auto row = store.ReadKeyOtherData(*value);
    ASSERT_TRUE(row.ok() && row->has_value()) << row.reason();
    EXPECT_EQ((*row)->desc, u"Editor");
    EXPECT_EQ((*row)->param, u"/usr/bin/gedit --new-window");
    EXPECT_EQ((*row)->type, 8);
    // The next id has no row yet, so the read succeeds with no value.
    const auto none = store.ReadKeyOtherData(*value + 1);
    ASSERT_TRUE(none.ok()) << none.reason();
    EXPECT_FALSE(none->has_value());
    // Empty text is accepted, and each new row gets a larger id.
    EXPECT_GT(store.WriteKeyOtherData(u"", u"", 10).value_or(0), *value);
}

TEST_F(RecordsTest, NullTextColumnsReadAsEmpty) {
    // Bypasses the store to write NULL text columns, which the store itself does not write here.
    ASSERT_TRUE(raw.Exec("INSERT INTO t_keyprofile(name, app, type) VALUES (NULL, NULL, 2)"));
    const auto users = store.ReadProfiles(kKeyProfileUser);
    ASSERT_EQ(users->size(), 2u);
    // NULL comes back as an empty string, not as a failure.
    EXPECT_EQ((*users)[1].name, u"");
    EXPECT_EQ((*users)[1].app, u"");
}

// Every operation on a store that never opened fails and says that the file is not open.
TEST(ClosedStoreTest, EveryOperationFailsWithAReason) {
    // Default-constructed and never opened, so every call below must fail with a reason mentioning
    // "not open".
    ConfigStore store;
    // A single colour record, shared by the three batch writes below.
    const std::vector<CustomRgbRecord> colours = {{0, 1, 4, 5, 1, 0, 0}};
    // Every call runs here, in list order, while the vector is built. Each status is stored next
    // to the method's name for the messages below.
    const std::vector<std::pair<const char*, Status>> results = {
        {"WriteConfigValue", store.WriteConfigValue(1, u"gamemode", u"1")},
        {"WriteConfigValueAdding", store.WriteConfigValueAdding(1, u"gamemode", u"1")},
        {"ReadConfigValue", store.ReadConfigValue(1, u"gamemode").status()},
        {"ReadConfigValueAddingDefault",
         store.ReadConfigValueAddingDefault(1, u"tab_item").status()},
        {"WriteLightMode", store.WriteLightMode(1, 1, {})},
        {"WriteSelectedLightMode", store.WriteSelectedLightMode(1, 1)},
        {"ReadSelectedLightMode", store.ReadSelectedLightMode(1).status()},
        {"ReadLightMode", store.ReadLightMode(1, 1).status()},
        {"WriteNewMacro", store.WriteNewMacro({}).status()},
        {"WriteMacroName", store.WriteMacroName(1, u"x")},
        {"WriteMacroPlayback", store.WriteMacroPlayback({})},
        {"WriteMacroDeleted", store.WriteMacroDeleted(1)},
        {"ReadMacro", store.ReadMacro(1).status()},
        {"ReadMacros", store.ReadMacros().status()},
        {"WriteMacroSteps", store.WriteMacroSteps({{0, 1, 1, 0, 4, u""}})},
        {"ReplaceMacroSteps", store.ReplaceMacroSteps(1, {})},
        {"ReadMacroSteps", store.ReadMacroSteps(1).status()},
        {"ReadMacroStepCount", store.ReadMacroStepCount().status()},
        {"WriteKeyOtherData", store.WriteKeyOtherData(u"d", u"p", 8).status()},
        {"ReadKeyOtherData", store.ReadKeyOtherData(1).status()},
        {"WriteNewCustomLight", store.WriteNewCustomLight(1, u"l").status()},
        {"WriteCustomLightSpeed", store.WriteCustomLightSpeed(1, 2)},
        {"ReadCustomLightSpeed", store.ReadCustomLightSpeed(1).status()},
        {"WriteCustomLightDeleted", store.WriteCustomLightDeleted(1)},
        {"ReadCustomLights", store.ReadCustomLights(1).status()},
        {"WriteCustomRgbs", store.WriteCustomRgbs(colours)},
        {"ReplaceCustomRgbs", store.ReplaceCustomRgbs(1, colours)},
        {"ReadCustomRgbs", store.ReadCustomRgbs(1).status()},
        {"WriteNewCustomLightMode", store.WriteNewCustomLightMode(1, u"m").status()},
        {"WriteCustomLightModeName", store.WriteCustomLightModeName(1, u"x")},
        {"WriteCustomLightModeBrightness", store.WriteCustomLightModeBrightness(1, 2)},
        {"ReadCustomLightModeBrightness", store.ReadCustomLightModeBrightness(1).status()},
        {"WriteCustomLightModeDeleted", store.WriteCustomLightModeDeleted(1)},
        {"ReadCustomLightModes", store.ReadCustomLightModes(1).status()},
        {"ReplaceCustomModeRgbs", store.ReplaceCustomModeRgbs(1, colours)},
        {"ReadCustomModeRgbs", store.ReadCustomModeRgbs(1).status()},
        {"WriteNewMusicLayer", store.WriteNewMusicLayer(1, u"l").status()},
        {"WriteMusicLayerDeleted", store.WriteMusicLayerDeleted(1)},
        {"WriteMusicLayerName", store.WriteMusicLayerName(1, u"x")},
        {"ReadMusicLayer", store.ReadMusicLayer(1).status()},
        {"ReadMusicLayers", store.ReadMusicLayers(1).status()},
        {"WriteMusicLayerSettings", store.WriteMusicLayerSettings({})},
        {"WriteSelectedMusicLayer", store.WriteSelectedMusicLayer(1, 1)},
        {"ReadSelectedMusicLayer", store.ReadSelectedMusicLayer(1).status()},
        {"WriteNewProfile", store.WriteNewProfile({}).status()},
        {"WriteProfileDeleted", store.WriteProfileDeleted(1)},
        {"WriteProfileName", store.WriteProfileName(1, u"x")},
        {"ReadProfileName", store.ReadProfileName(1).status()},
        {"ReadProfiles", store.ReadProfiles(2).status()},
        {"WriteKey", store.WriteKey({0, 4, 30, 0, 0, u"", 2, 31, 0, 0, u""}).status()},
        {"ReadKey", store.ReadKey(4, 0, 30).status()},
        {"ReadKeys", store.ReadKeys(4, 0).status()},
        {"WriteProfileDefaults", store.WriteProfileDefaults(1)},
        {"WriteFactoryReset", store.WriteFactoryReset(1)},
        {"Reset", store.Reset()},
    };
    // Each failure message names the method, so one bad call can be found in the list.
    for (const auto& [name, status] : results) {
        EXPECT_FALSE(status.ok()) << name;
        EXPECT_NE(status.reason().find("not open"), std::string::npos)
            << name << ": " << status.reason();
    }

    // Closing after a close is harmless.
    EXPECT_TRUE(store.Close().ok());
    // The close above succeeded, but the store still reports that it is not open.
    EXPECT_FALSE(store.opened());
}

}  // namespace
}  // namespace brevant
