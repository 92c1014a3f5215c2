// What the lighting tabs store: apply, clear and save entries, the speed scale, the colour boxes'
// clamping, reading a stored light back, and the names lights are listed with.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "lighting/light_editing.h"
#include "store/config_store.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

// Three keys: Esc (41), A (4) and W (26).
KeyboardLayout SmallLayout() {
    // The keys are pushed in the order Esc, A, W, so keys()[0], keys()[1] and keys()[2] refer to
    // them in that order below.
    KeyboardLayout layout;
    layout.width = 300;
    layout.height = 100;
    int x = 0;
    for (const int code : {41, 4, 26}) {
        LayoutKey key;
        key.code = code;
        key.rect = {x, 0, x + 100, 100};
        x += 100;
        layout.keys.push_back(key);
    }
    return layout;
}

TEST(LightEditing, ApplyAndClearStoreOnlyTheSelectedKeys) {
    CustomLightState state(SmallLayout());
    // Esc starts with effect 7, colour 0x010203, light type 5 and colourful off; the light type
    // survives every apply below.
    state.SetKeyInfo(41, 7, 0x010203, 5, false);
    state.SetKeySelected(41, true);
    state.SetKeySelected(4, true);
    state.SetSelectedColour(0x0000FF, true);

    // No effect or no light: nothing changes, nothing to store.
    EXPECT_TRUE(ApplyToSelectedKeys(state, 9, 0, true, 0x0000FF).empty());
    EXPECT_TRUE(ApplyToSelectedKeys(state, 0, 4, true, 0x0000FF).empty());
    EXPECT_EQ(state.keys()[0].effect, 7);

    // Wave does not take the shown colour 0x00FF00; each key keeps the selected 0x0000FF, and the
    // colourful flag 0 comes from the argument.
    EXPECT_EQ(ApplyToSelectedKeys(state, 9, 11, false, 0x00FF00),  // wave plays its own colours
              (std::vector<CustomRgbRecord>{{0, 9, 41, 0x0000FF, 11, 0, 5},
                                            {0, 9, 4, 0x0000FF, 11, 0, 0}}));
    EXPECT_EQ(state.keys()[2].effect, 0);  // W was not selected

    // Clearing sets the effect to 0 and the colourful flag to 1, but keeps each key's colour and
    // light type.
    EXPECT_EQ(ClearSelectedKeys(state, 9),
              (std::vector<CustomRgbRecord>{{0, 9, 41, 0x0000FF, 0, 1, 5},
                                            {0, 9, 4, 0x0000FF, 0, 1, 0}}));
    EXPECT_EQ(state.keys()[0].effect, 0);
}

TEST(LightEditing, AnEffectThatTakesAColourIsAppliedWithTheColourShown) {
    const struct {
        const char* rule;
        int effect;
        bool colourful;
        uint32_t stored;
    } rows[] = {
        {"static takes the shown colour", 1, true, 0x0000FF},
        {"breathing in one colour takes it", 7, false, 0x0000FF},
        {"breathing through the colours keeps the key's colour", 7, true, 0x010203},
        {"wave plays its own colours", 11, false, 0x010203},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        CustomLightState state(SmallLayout());
        state.SetKeyInfo(41, 0, 0x010203, 0, false);
        state.SetKeySelected(41, true);  // selected, no colour clicked
        // No colour was clicked, so a key that does not take the shown colour keeps its own
        // colour, 0x010203.
        const auto entries = ApplyToSelectedKeys(state, 9, row.effect, row.colourful, 0x0000FF);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].rgbvalue, static_cast<int>(row.stored));
        EXPECT_EQ(state.keys()[0].colour, row.stored);
        // KeyEffectTakesColour must agree with which colour was actually stored for each effect
        // and colourful pair.
        EXPECT_EQ(KeyEffectTakesColour(row.effect, row.colourful), row.stored == 0x0000FF);
    }
}

TEST(LightEditing, SaveStoresEveryKeyPaintedAndClearEveryKeyBlack) {
    CustomLightState state(SmallLayout());
    state.SetKeySelected(4, true);
    state.SetSelectedEffect(1);
    state.SetSelectedColour(0x00FF00, true);
    state.SetKeyInfo(26, 0, 0, 3, true);
    // Every key, painted or not, as painted with its colour (never painted: black).
    EXPECT_EQ(PaintingToSave(state, 5),
              (std::vector<CustomRgbRecord>{
                  {0, 5, 41, 0, 1, 0, 0}, {0, 5, 4, 0x00FF00, 1, 0, 0}, {0, 5, 26, 0, 1, 0, 0}}));
    // Saving also rewrites the state: A's colourful flag is now off.
    EXPECT_FALSE(state.keys()[1].colourful);
    // Light 0 means there is nothing to save.
    EXPECT_TRUE(PaintingToSave(state, 0).empty());

    // Clearing stores every key black with effect 0 and colourful 1, but W keeps its light type 3.
    EXPECT_EQ(ClearPainting(state, 5),
              (std::vector<CustomRgbRecord>{
                  {0, 5, 41, 0, 0, 1, 0}, {0, 5, 4, 0, 0, 1, 0}, {0, 5, 26, 0, 0, 1, 3}}));
    for (const auto& key : state.frame_keys()) EXPECT_EQ(ShownColour(key), 0u);
}

TEST(LightEditing, ShortcutsAndSpeedScale) {
    CustomLightState state(SmallLayout());
    // Only A and W of the WASD codes exist in this layout; the number-row codes match no key here
    // and are skipped.
    SetKeysSelected(state, WasdCodes(), true);
    EXPECT_EQ(state.SelectedCount(), 2);  // A and W of the three keys
    EXPECT_TRUE(state.IsSelected(26));
    SetKeysSelected(state, NumberRowCodes(), true);  // none of them here
    EXPECT_EQ(state.SelectedCount(), 2);
    // The slider position is three times the speed: 0→0, 7→21, 15→45.
    const std::pair<int, int> scale[] = {{0, 0}, {15, 45}, {7, 21}};
    for (const auto& [speed, position] : scale) {
        EXPECT_EQ(SpeedSliderPosition(speed), position);
        EXPECT_EQ(SpeedFromSlider(position), speed);
    }
    // Position 44 gives 14, not 15, so positions between marks round down.
    EXPECT_EQ(SpeedFromSlider(44), 14);
}

// Values are clamped to 0..255. rewrite is set only when the box should show the clamped number
// instead: "300", "-5" and the overlong number are rewritten, but text that is not a number, or
// empty text, reads as 0 without a rewrite.
TEST(LightEditing, ColourBoxesClampAndSayWhenToShowTheClampedValue) {
    const struct {
        std::u16string_view text;
        int value;
        bool rewrite;
    } cases[] = {
        {u"42", 42, false}, {u"300", 255, true},  {u"abc", 0, false},          {u"", 0, false},
        {u"-5", 0, true},   {u"255", 255, false}, {u"99999999999", 255, true},
    };
    for (const auto& c : cases) {
        const ChannelText read = ReadChannelText(c.text);
        EXPECT_EQ(read.value, c.value) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(read.rewrite, c.rewrite) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(LightEditing, StoredLightsReadBackAndFailuresAreErrors) {
    test::StoreOnDisk s;
    // The new light's id is dereferenced without a check; the write is expected to succeed on a
    // fresh store.
    const int light = *s.store.WriteNewCustomLight(1, u"L");
    ASSERT_TRUE(s.store.WriteCustomLightSpeed(light, 4).ok());
    ASSERT_TRUE(s.store.WriteCustomRgbs({{0, light, 4, 0xFF, 7, 0, 0}}).ok());
    auto stored = ReadStoredCustomLight(s.store, light);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->speed, 4);
    EXPECT_EQ(stored->entries.size(), 1u);
    // A light without a row reads with speed 15 and no keys.
    EXPECT_EQ(ReadStoredCustomLight(s.store, 999)->speed, 15);
    EXPECT_EQ(ReadStoredLightMode(s.store, 999)->brightness, 15);

    test::RawDb raw(s.path());
    // With the table gone, reading must fail instead of returning an empty light.
    ASSERT_TRUE(raw.Exec("DROP TABLE t_customrgb_data"));
    EXPECT_FALSE(ReadStoredCustomLight(s.store, light).ok());
}

TEST(LightEditing, DefaultNamesOfAnotherLanguageShowTheDefaultName) {
    const struct {
        std::u16string stored;
        int language;
        std::u16string shown;
    } cases[] = {
        {u"新配置方案", 1033, u"DEFAULT"},
        {u"新配置方案", 2052, u"新配置方案"},
        {u"New configuration", 2052, u"DEFAULT"},
        {u"New configuration scheme", 2052, u"DEFAULT"},
        {u"New Configuration", 2052, u"DEFAULT"},
        {u"New Configuration", 1028, u"New Configuration"},
        {u"Gaming", 2052, u"Gaming"},
    };
    for (const auto& c : cases) {
        // A stored default name from another language than the one shown is replaced by the given
        // default. The English default is matched whether or not its second word is capitalised,
        // and with or without "scheme". Under 1028 the English name is kept, and a user's own name
        // such as "Gaming" is always kept.
        EXPECT_EQ(CustomLightDisplayName(c.stored, c.language, u"DEFAULT"), c.shown);
    }
}

}  // namespace
}  // namespace brevant
