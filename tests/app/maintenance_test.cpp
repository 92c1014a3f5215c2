// The maintenance actions on the store: a profile reset and the factory reset.
#include "app/maintenance.h"

#include <gtest/gtest.h>

#include "../store/store_test_util.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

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
    return store.ReadLightMode(kConfigProfile, mode)->value_or(LightModeRecord{});
}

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
    SetBrightnessAndSpeed(s.store, 20, 3, 2);
    const LightModeRecord before5 = Mode(s.store, 5);

    ASSERT_TRUE(ResetProfile(s.store, 1, kConfigProfile));
    EXPECT_TRUE(s.store.ReadKeys(1, 0)->empty());
    EXPECT_TRUE(s.store.ReadKeys(1, 1)->empty());
    EXPECT_EQ(s.store.ReadKeys(other, 0)->size(), 1u);
    const LightModeRecord after5 = Mode(s.store, 5);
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
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"fn_switchfunction")->value_or(u""), u"1");
    // The version row is there, so the next start keeps the file.
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"version")->value_or(u""), kDatabaseVersion);
    EXPECT_EQ(s.store.ReadLightMode(kConfigProfile, 20)->has_value(), true);
}

TEST(Maintenance, AFactoryResetThatFailsKeepsEverything) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(kConfigProfile));
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"mine", 1, 1, 0}));
    ASSERT_TRUE(
        RawDb(s.path()).Exec("CREATE TRIGGER nomusic BEFORE INSERT ON t_musiclayer_data "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_FALSE(s.store.WriteFactoryReset(kConfigProfile));
    EXPECT_EQ(s.store.ReadMacros()->size(), 1u);
    EXPECT_EQ(s.store.ReadConfigValue(kConfigProfile, u"version")->value_or(u""), kDatabaseVersion);
}

}  // namespace
}  // namespace brevant
