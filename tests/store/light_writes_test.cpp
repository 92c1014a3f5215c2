// Writes of custom lights, custom light modes and macros that say why they failed, and keep what
// was stored when they do.
#include <gtest/gtest.h>

#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

// Members are built in declaration order, so the store in s exists before raw opens a second
// connection to its file. Each test gets a new file.
class LightWritesTest : public ::testing::Test {
  protected:
    StoreOnDisk s;
    ConfigStore& store = s.store;
    RawDb raw{s.path()};

    // Builds one record per (keycode, colour) pair for the given light, with id 0 and the trailing
    // values 1, 1, 0. For example, {{4, 1}} gives {0, light, 4, 1, 1, 1, 0}.
    std::vector<CustomRgbRecord> Keys(int light, std::initializer_list<std::pair<int, int>> codes) {
        std::vector<CustomRgbRecord> records;
        for (const auto& [code, colour] : codes)
            records.push_back({0, light, code, colour, 1, 1, 0});
        return records;
    }
};

TEST_F(LightWritesTest, LightsAreCreatedRenamedSpedUpAndDeletedWithTheirKeys) {
    const auto light = store.WriteNewCustomLight(1, u"Mine");
    ASSERT_TRUE(light.ok()) << light.reason();
    // A new custom light starts with speed 15.
    EXPECT_EQ(**store.ReadCustomLightSpeed(*light), 15);
    ASSERT_TRUE(store.WriteCustomLightName(*light, u"Renamed").ok());
    ASSERT_TRUE(store.WriteCustomLightSpeed(*light, 4).ok());
    ASSERT_TRUE(store.WriteCustomRgbs(Keys(*light, {{4, 0x0000FF}, {5, 0x00FF00}})).ok());
    // A key given again is replaced, not doubled.
    ASSERT_TRUE(store.WriteCustomRgbs(Keys(*light, {{4, 0xFF0000}})).ok());
    // There are two rows, not three, because writing keycode 4 again changed its colour in place.
    const auto keys = store.ReadCustomRgbs(*light);
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ(raw.Int("SELECT rgbvalue FROM t_customrgb_data WHERE keycode = 4"), 0xFF0000);
    const auto lights = store.ReadCustomLights(1);
    ASSERT_EQ(lights->size(), 1u);
    EXPECT_EQ(lights->front().name, u"Renamed");
    EXPECT_EQ(**store.ReadCustomLightSpeed(*light), 4);

    ASSERT_TRUE(store.WriteCustomLightDeleted(*light).ok());
    EXPECT_TRUE(store.ReadCustomLights(1)->empty());
    // Deleting the light also removed its key colours.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customrgb_data"), 0);

    // What has no row is said so.
    for (const Status& missing :
         {store.WriteCustomLightName(*light, u"x"), store.WriteCustomLightSpeed(*light, 1),
          store.WriteCustomLightDeleted(*light), store.WriteCustomLightModeName(99, u"x"),
          store.WriteCustomLightModeBrightness(99, 3), store.WriteCustomLightModeDeleted(99)}) {
        // Each write on a light or mode that has no row reports kNotFound.
        EXPECT_TRUE(missing.Is(ErrorCode::kNotFound)) << missing.reason();
    }
}

// Triggers that raise "refused" make chosen inserts or deletes fail, which shows each write runs
// as one transaction.
TEST_F(LightWritesTest, AFailedWriteKeepsEverythingThatWasStored) {
    const int light = *store.WriteNewCustomLight(1, u"L");
    ASSERT_TRUE(store.WriteCustomRgbs(Keys(light, {{4, 1}, {5, 2}})).ok());
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER no_7 BEFORE INSERT ON t_customrgb_data WHEN NEW.keycode = 7 BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END"));
    // The batch fails on its third key: the first two keep their old colours.
    const Status batch = store.WriteCustomRgbs(Keys(light, {{4, 10}, {5, 20}, {7, 30}}));
    // The third key fails, and keycodes 4 and 5 still hold 1 and 2, so the whole batch was rolled
    // back and the trigger's message reached the reason.
    EXPECT_FALSE(batch.ok());
    EXPECT_NE(batch.reason().find("refused"), std::string::npos) << batch.reason();
    EXPECT_EQ(raw.Int("SELECT rgbvalue FROM t_customrgb_data WHERE keycode = 4"), 1);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customrgb_data"), 2);

    // A painting that cannot be replaced whole stays as it was.
    const int mode = *store.WriteNewCustomLightMode(1, u"M");
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, Keys(mode, {{4, 1}, {5, 2}})).ok());
    // Replacing drops the keys not given, so keycode 5 is gone and the mode holds keycodes 4 and
    // 6.
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, Keys(mode, {{4, 3}, {6, 4}})).ok());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_custommodergb_data"), 2);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_custommodergb_data WHERE keycode = 5"), 0);
    ASSERT_TRUE(raw.Exec(
        "CREATE TRIGGER no_8 BEFORE INSERT ON t_custommodergb_data WHEN NEW.keycode = 8 BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END"));
    // Keycode 8 is refused, so this replacement fails and keycodes 4 and 6 keep the colours 3 and
    // 4.
    EXPECT_FALSE(store.ReplaceCustomModeRgbs(mode, Keys(mode, {{4, 9}, {8, 9}})).ok());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_custommodergb_data"), 2);
    EXPECT_EQ(raw.Int("SELECT rgbvalue FROM t_custommodergb_data WHERE keycode = 4"), 3);

    // A mode whose keys cannot be deleted is not deleted either.
    ASSERT_TRUE(raw.Exec(
        "CREATE TRIGGER keep BEFORE DELETE ON t_custommodergb_data BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    // Deleting the mode's key colours is refused, and the mode row itself remains as well.
    EXPECT_FALSE(store.WriteCustomLightModeDeleted(mode).ok());
    EXPECT_EQ(store.ReadCustomLightModes(1)->size(), 1u);
}

// raw's exclusive transaction makes every call below, the brightness read included, return kBusy.
TEST_F(LightWritesTest, ABusyDatabaseIsToldAndNothingIsWritten) {
    const int light = *store.WriteNewCustomLight(1, u"L");
    const int mode = *store.WriteNewCustomLightMode(1, u"M");
    store.Close();
    store.set_busy_timeout_ms(20);
    ASSERT_TRUE(store.OpenPath(s.path()));
    ASSERT_TRUE(raw.Exec("BEGIN EXCLUSIVE"));
    EXPECT_EQ(store.WriteNewCustomLight(1, u"x").code(), ErrorCode::kBusy);
    EXPECT_EQ(store.WriteCustomRgbs(Keys(light, {{4, 1}})).code(), ErrorCode::kBusy);
    EXPECT_EQ(store.ReplaceCustomModeRgbs(mode, Keys(mode, {{4, 1}})).code(), ErrorCode::kBusy);
    EXPECT_EQ(store.WriteCustomLightModeDeleted(mode).code(), ErrorCode::kBusy);
    EXPECT_EQ(store.ReadCustomLightModeBrightness(mode).code(), ErrorCode::kBusy);
    ASSERT_TRUE(raw.Exec("ROLLBACK"));
    // After the rollback only the light made earlier is stored, and the mode's brightness reads
    // its default of 15.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customlight_data"), 1);
    EXPECT_EQ(**store.ReadCustomLightModeBrightness(mode), 15);
}

TEST_F(LightWritesTest, MacroStepsAreReplacedWholeOrNotAtAll) {
    MacroInfo info;
    info.name = u"M";
    info.play_times = 1;
    info.delay_type = 1;
    const int macro = *store.WriteNewMacro(info);
    // Builds one step per value for this macro, all of type 2, with indexes 0, 1, 2 and so on.
    const auto steps = [macro](std::initializer_list<int> values) {
        std::vector<MacroStep> out;
        int index = 0;
        for (int v : values) out.push_back({0, macro, 2, index++, v, u"k"});
        return out;
    };
    ASSERT_TRUE(store.ReplaceMacroSteps(macro, steps({4, 5, 6})).ok());
    ASSERT_TRUE(store.ReplaceMacroSteps(macro, steps({7, 8})).ok());
    // Only one macro exists, so the count shows that only the second replacement's two steps
    // remain.
    EXPECT_EQ(*store.ReadMacroStepCount(), 2);
    ASSERT_TRUE(raw.Exec("CREATE TRIGGER no_9 BEFORE INSERT ON t_macrorecord WHEN NEW.value = 9 "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The value 9 is refused on the second step, so the replacement fails and the steps 7 and 8
    // stay.
    EXPECT_FALSE(store.ReplaceMacroSteps(macro, steps({1, 9})).ok());
    const auto kept = store.ReadMacroSteps(macro).value();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].value, 7);
    EXPECT_EQ(kept[0].type, 2);
    EXPECT_EQ(kept[1].type, 2);

    ASSERT_TRUE(store.WriteMacroName(macro, u"Renamed").ok());
    EXPECT_EQ((*store.ReadMacro(macro))->name, u"Renamed");
    info.macro_id = macro;
    info.delay_type = 3;
    info.delay_time = 50;
    // WriteMacroPlayback takes its target from info.macro_id, which is set just above.
    ASSERT_TRUE(store.WriteMacroPlayback(info).ok());
    EXPECT_EQ((*store.ReadMacro(macro))->delay_time, 50);
    // Deleting the macro removes its steps too, and a second delete or a rename afterwards reports
    // kNotFound.
    ASSERT_TRUE(store.WriteMacroDeleted(macro).ok());
    EXPECT_FALSE(store.ReadMacro(macro)->has_value());
    EXPECT_EQ(*store.ReadMacroStepCount(), 0);
    EXPECT_TRUE(store.WriteMacroDeleted(macro).Is(ErrorCode::kNotFound));
    EXPECT_TRUE(store.WriteMacroName(macro, u"x").Is(ErrorCode::kNotFound));
}

}  // namespace
}  // namespace brevant
