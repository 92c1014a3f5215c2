// Changing a preset effect: which settings each effect takes, what is stored and selected.
#include "lighting/preset_effects.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "protocol/light_mode.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Each test gets a new database file with the profile's default rows already written, so every
// offered effect has a stored record to change.
class PresetEffects : public ::testing::Test {
  protected:
    test::TempDir dir;
    ConfigStore store;
    void SetUp() override {
        ASSERT_TRUE(store.OpenPath(dir / "k.db"));
        ASSERT_TRUE(store.WriteProfileDefaults(kConfigProfile).ok());
    }
};

TEST_F(PresetEffects, EachEffectTakesOnlyTheSettingsItOffers) {
    // Each helper builds a change with only the named settings set; settings left unset are not to
    // be changed.
    const auto colour = [](uint32_t c) {
        PresetChange change;
        change.colour = c;
        return change;
    };
    const auto level = [](std::optional<int> brightness, std::optional<int> speed) {
        PresetChange change;
        change.brightness = brightness;
        change.speed = speed;
        return change;
    };
    const auto direction = [](int d) {
        PresetChange change;
        change.direction = d;
        return change;
    };
    // Each row gives an effect number, a change, whether it is accepted, and a fragment the
    // refusal reason must contain.
    const struct {
        const char* rule;
        int effect;
        PresetChange change;
        bool taken;
        const char* message;  // part of the refusal
    } rows[] = {
        {"static takes a colour", 1, colour(0x112233), true, ""},
        {"static has no speed", 1, level(3, 4), false, "has no speed setting"},
        {"static takes a brightness", 1, level(3, {}), true, ""},
        {"6 plays its own colours", 6, colour(0x112233), false, "plays its own colours"},
        {"8 has no colourful switch either", 8,
         [] {
             // Effect 8 refuses a colourful switch for the same reason that effect 6 refuses a
             // colour.
             PresetChange c;
             c.colourful = true;
             return c;
         }(),
         false, "plays its own colours"},
        {"brightness above 15", 11, level(16, {}), false, "takes 0 to 15"},
        {"speed below 0", 11, level({}, -1), false, "takes 0 to 15"},
        {"10 goes up or down", 10, direction(kDirectionUp), true, ""},
        {"10 does not go left", 10, direction(kDirectionLeft), false,
         "takes the direction 2 (up), 3 (down)"},
        {"11 goes left or right", 11, direction(kDirectionRight), true, ""},
        {"16 does not go down", 16, direction(kDirectionDown), false, "1 (right)"},
        {"2 has no direction", 2, direction(kDirectionLeft), false, "has no direction"},
        {"lights off take nothing", 0, level(1, {}), false, "has no brightness"},
        {"effect 20 is not offered", 20, {}, false, "from 0 (off) to 19"},
        {"a colour beyond three channels", 1, colour(0x1000000), false, "three channels"},
    };
    // Each row goes through both paths: ChangedPresetRecord only computes the record to send,
    // while StorePresetEffect also writes and selects it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto before = store.ReadLightMode(kConfigProfile, row.effect);
        const int selected = *store.ReadSelectedLightMode(kConfigProfile);
        // The same checks for a change that is only sent, and nothing stored by them.
        LightModeRecord base{};
        // When the effect has no stored row, or the read fails, the computed change starts from a
        // default-constructed record.
        if (before.ok() && *before) base = **before;
        const auto changed = ChangedPresetRecord(row.effect, base, row.change);
        EXPECT_EQ(changed.ok(), row.taken) << changed.reason();
        // Computing a change never writes: the stored row still equals what was read before.
        EXPECT_EQ(*store.ReadLightMode(kConfigProfile, row.effect), *before);
        const auto stored = StorePresetEffect(store, kConfigProfile, row.effect, row.change);
        if (!row.taken) {
            EXPECT_EQ(changed.code(), ErrorCode::kInvalidArgument);
            // Both paths must give the same reason text, so a change that is only sent is refused
            // exactly as a stored one would be.
            EXPECT_EQ(changed.reason(), stored.reason());
            ASSERT_FALSE(stored.ok());
            EXPECT_EQ(stored.code(), ErrorCode::kInvalidArgument);
            // Only a fragment is matched; for example "takes 0 to 15" covers both brightness 16
            // and speed -1.
            EXPECT_NE(stored.reason().find(row.message), std::string::npos) << stored.reason();
            EXPECT_EQ(*store.ReadLightMode(kConfigProfile, row.effect), *before);  // untouched
            EXPECT_EQ(*store.ReadSelectedLightMode(kConfigProfile), selected);
            continue;
        }
        ASSERT_TRUE(stored.ok()) << stored.reason();
        // An accepted change also makes its effect the selected one.
        EXPECT_EQ(*store.ReadSelectedLightMode(kConfigProfile), row.effect);
        const LightModeRecord row_now = **store.ReadLightMode(kConfigProfile, row.effect);
        EXPECT_EQ(row_now, *stored);
        // The computed record matches the stored row in every field except sel, which is copied
        // from the row before the comparison.
        LightModeRecord sent = *changed;
        sent.sel = row_now.sel;
        EXPECT_EQ(sent, row_now);
        if (row.change.colour) {
            EXPECT_EQ(row_now.colour(), *row.change.colour);
        }
        if (row.change.brightness) {
            EXPECT_EQ(row_now.brightness(), *row.change.brightness);
        }
        if (row.change.direction) {
            EXPECT_EQ(row_now.direction(), *row.change.direction);
        }
    }
}

TEST_F(PresetEffects, SettingsLeftOutKeepTheirValuesAndLightsOffSelectNoRow) {
    PresetChange change;
    change.colour = 0x0080FF;
    change.colourful = false;
    // The first change sets a colour and turns colourful off; the second sets only the speed, so
    // the earlier values must survive it.
    ASSERT_TRUE(StorePresetEffect(store, kConfigProfile, 3, change).ok());
    PresetChange speed;
    speed.speed = 2;
    const auto stored = StorePresetEffect(store, kConfigProfile, 3, speed);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->colour(), 0x0080FFu);
    EXPECT_FALSE(stored->colourful());
    EXPECT_EQ(stored->speed(), 2);
    // Brightness was never given a value, so it keeps the profile default of 15.
    EXPECT_EQ(stored->brightness(), 15);  // the default

    // Selecting lights off with an empty change succeeds, and the selected preset then reports an
    // empty record.
    ASSERT_TRUE(StorePresetEffect(store, kConfigProfile, kLightsOffEffect, {}).ok());
    const auto selected = ReadSelectedPreset(store, kConfigProfile);
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(selected->effect, kLightsOffEffect);
    EXPECT_EQ(selected->settings, LightModeRecord{});
}

TEST_F(PresetEffects, AStoreThatTakesNoWritesKeepsTheOldSelection) {
    // With query_only set the connection refuses writes, so the store fails and the selection
    // stays at 11, the value the defaults wrote.
    ASSERT_EQ(store.connection().Execute("PRAGMA query_only = 1"), kSqliteOk);
    PresetChange change;
    change.brightness = 3;
    EXPECT_FALSE(StorePresetEffect(store, kConfigProfile, 2, change).ok());
    EXPECT_EQ(*store.ReadSelectedLightMode(kConfigProfile), 11);
    // A missing row is no success either.
    ASSERT_EQ(store.connection().Execute("PRAGMA query_only = 0"), kSqliteOk);
    // With effect 4's row removed, both storing a change and selecting the effect give kNotFound,
    // and the selection stays at 11.
    ASSERT_EQ(store.connection().Execute("DELETE FROM t_light_data WHERE mode = 4"), kSqliteOk);
    EXPECT_EQ(StorePresetEffect(store, kConfigProfile, 4, change).code(), ErrorCode::kNotFound);
    EXPECT_EQ(store.WriteSelectedLightMode(kConfigProfile, 4).code(), ErrorCode::kNotFound);
    EXPECT_EQ(*store.ReadSelectedLightMode(kConfigProfile), 11);
}

}  // namespace
}  // namespace brevant
