// The keyboard as lighting programs see it: built from the installed layout and the preset
// effects' real settings.
#include "openrgb/sdk_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "openrgb/sdk_packet.h"

namespace brevant {
namespace {

using ::testing::HasSubstr;

const std::vector<SdkPresetState> kDefaultPresets(kSdkPresetCount);

SdkKeyboardIdentity Identity() {
    return {"Brevant Q93", "Brevant", "Brevant Q93 Gaming Keyboard", "1.0", "", "simulated"};
}

KeyboardLayout InstalledLayout() {
    return LoadKeyboardLayout(KeyboardLayoutPath(test::SourceDataPath("")));
}

struct Cell {
    uint32_t row;
    uint32_t column;
};

// Where each LED index sits in the map; fails the test when one is missing or twice.
std::vector<Cell> CellsOf(const SdkMatrix& m, size_t leds) {
    EXPECT_EQ(m.map.size(), size_t(m.height) * m.width);
    std::vector<Cell> cells(leds, Cell{~0u, ~0u});
    std::vector<int> seen(leds, 0);
    for (uint32_t r = 0; r < m.height; ++r) {
        for (uint32_t c = 0; c < m.width; ++c) {
            const uint32_t led = m.map[size_t(r) * m.width + c];
            if (led == kSdkNoLed) continue;
            EXPECT_LT(led, leds);
            if (led >= leds) continue;
            ++seen[led];
            cells[led] = {r, c};
        }
    }
    for (size_t i = 0; i < leds; ++i) {
        EXPECT_EQ(seen[i], 1) << "LED " << i;
    }
    return cells;
}

TEST(SdkKeyboard, TheInstalledLayoutsKeysAreTheLeds) {
    const KeyboardLayout layout = InstalledLayout();
    ASSERT_FALSE(layout.keys.empty());
    auto built = BuildSdkKeyboard(layout, Identity(), kDefaultPresets);
    ASSERT_TRUE(built) << built.reason();
    const SdkController& c = *built;

    EXPECT_EQ(c.type, kSdkDeviceTypeKeyboard);
    EXPECT_EQ(c.name, "Brevant Q93");
    EXPECT_EQ(c.location, "simulated");
    ASSERT_EQ(c.leds.size(), layout.keys.size());
    std::set<std::string> names;
    for (size_t i = 0; i < c.leds.size(); ++i) {
        EXPECT_EQ(c.leds[i].value, uint32_t(layout.keys[i].code));
        EXPECT_TRUE(c.leds[i].name.starts_with("Key: ")) << c.leds[i].name;
        names.insert(c.leds[i].name);
    }
    EXPECT_EQ(names.size(), c.leds.size()) << "two keys share a name";

    std::map<int32_t, std::string> by_code;
    for (const SdkLed& led : c.leds) by_code[int32_t(led.value)] = led.name;
    const std::map<int32_t, std::string> expected = {
        {0x29, "Key: Escape"},
        {0x04, "Key: A"},
        {0x27, "Key: 0"},
        {0x3A, "Key: F1"},
        {0x45, "Key: F12"},
        {0xE1, "Key: Left Shift"},
        {0xE5, "Key: Right Shift"},
        {0xE0, "Key: Left Control"},
        {0xE3, "Key: Left Windows"},
        {0x2C, "Key: Space"},
        {0x31, "Key: \\ (ANSI)"},
        {0x35, "Key: `"},
        {0x48, "Key: Pause/Break"},
        {0x52, "Key: Up Arrow"},
        {0x62, "Key: Number Pad 0"},
        {0x59, "Key: Number Pad 1"},
        {0x58, "Key: Number Pad Enter"},
        {0x65, "Key: Menu"},
    };
    for (const auto& [code, name] : expected) {
        EXPECT_EQ(by_code[code], name) << code;
    }

    ASSERT_EQ(c.zones.size(), 1u);
    const SdkZone& zone = c.zones[0];
    EXPECT_EQ(zone.type, kSdkZoneMatrix);
    EXPECT_EQ(zone.leds_count, c.leds.size());
    EXPECT_EQ(zone.leds_min, zone.leds_max);
    EXPECT_EQ(zone.leds_min, zone.leds_count);
    ASSERT_TRUE(zone.has_matrix);
    EXPECT_EQ(c.colours, std::vector<uint32_t>(c.leds.size(), 0));
    EXPECT_EQ(c.active_mode, kSdkDirectMode);

    // The map agrees with the rectangles: a key above another is in a row above it, keys in one
    // row are in the order of their left edges.
    const std::vector<Cell> cells = CellsOf(zone.matrix, c.leds.size());
    for (size_t a = 0; a < cells.size(); ++a) {
        for (size_t b = 0; b < cells.size(); ++b) {
            const KeyRect& ra = layout.keys[a].rect;
            const KeyRect& rb = layout.keys[b].rect;
            if (ra.top < rb.top) {
                EXPECT_LT(cells[a].row, cells[b].row) << a << " " << b;
            }
            if (ra.top == rb.top && ra.left < rb.left) {
                EXPECT_LT(cells[a].column, cells[b].column) << a << " " << b;
            }
        }
    }
    // The full-size board's six rows; Escape in the corner; the number pad's tall "+" in the row
    // of its top edge, right of "9".
    EXPECT_EQ(zone.matrix.height, 6u);
    auto index_of = [&](int32_t code) {
        for (size_t i = 0; i < layout.keys.size(); ++i) {
            if (layout.keys[i].code == code) return i;
        }
        ADD_FAILURE() << "no key " << code;
        return size_t(0);
    };
    EXPECT_EQ(cells[index_of(0x29)].row, 0u);
    EXPECT_EQ(cells[index_of(0x29)].column, 0u);
    EXPECT_EQ(cells[index_of(0x57)].row, cells[index_of(0x61)].row);
    EXPECT_EQ(cells[index_of(0x57)].column, cells[index_of(0x61)].column + 1);
    EXPECT_EQ(cells[index_of(0x2C)].row, 5u);

    // It travels in every version.
    for (uint32_t version = 0; version <= kSdkProtocolVersion; ++version) {
        EXPECT_TRUE(EncodeSdkControllerData(0, c, version)) << version;
    }
}

TEST(SdkKeyboard, ModesAreDirectThenThePresetsWithWhatEachOffers) {
    const uint32_t S = kSdkModeHasSpeed, B = kSdkModeHasBrightness, LR = kSdkModeHasDirectionLR,
                   UD = kSdkModeHasDirectionUD, SAVE = kSdkModeManualSave,
                   COLOUR = kSdkModeHasModeSpecificColour | kSdkModeHasRandomColour;
    const struct {
        int effect;
        const char* name;
        uint32_t flags;
    } expected[] = {
        {1, "Static", B | COLOUR | SAVE},
        {2, "Reactive", S | B | COLOUR | SAVE},
        {6, "Spectrum cycle", S | B | SAVE},
        {7, "Breathing", S | B | COLOUR | SAVE},
        {8, "Neon", S | B | SAVE},
        {10, "Waterfall", S | B | UD | COLOUR | SAVE},
        {11, "Wave", S | B | LR | COLOUR | SAVE},
        {16, "Marquee", S | B | LR | COLOUR | SAVE},
        {18, "Snake", S | B | LR | COLOUR | SAVE},
        {19, "Pulse", S | B | COLOUR | SAVE},
    };
    auto built = BuildSdkKeyboard(InstalledLayout(), Identity(), kDefaultPresets);
    ASSERT_TRUE(built) << built.reason();
    const std::vector<SdkMode>& modes = built->modes;
    ASSERT_EQ(modes.size(), 20u);
    EXPECT_EQ(modes[0].name, "Direct");
    EXPECT_EQ(modes[0].flags, kSdkModeHasPerLedColour);
    EXPECT_EQ(modes[0].colour_mode, kSdkColourModePerLed);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const SdkMode& m = modes[size_t(e.effect)];
        EXPECT_EQ(m.name, e.name);
        EXPECT_EQ(m.value, e.effect);
        EXPECT_EQ(m.flags, e.flags);
        EXPECT_EQ(m.speed_max, (e.flags & S) ? 15u : 0u);
        EXPECT_EQ(m.brightness_max, (e.flags & B) ? 15u : 0u);
        EXPECT_EQ(m.colours_max, (e.flags & COLOUR) ? 1u : 0u);
        EXPECT_EQ(m.colours.size(), (e.flags & COLOUR) ? 1u : 0u);
        EXPECT_EQ(m.colour_mode, (e.flags & COLOUR) ? kSdkColourModeSpecific : kSdkColourModeNone);
    }
    // No two modes share a name: clients pick modes by name.
    std::set<std::string> names;
    for (const SdkMode& m : modes) names.insert(m.name);
    EXPECT_EQ(names.size(), modes.size());
}

TEST(SdkKeyboard, PresetModesShowTheStoredSettings) {
    std::vector<SdkPresetState> presets(kSdkPresetCount);
    presets[6] = {0x336699, false, 12, 3, 0};   // Breathing
    presets[10] = {0x0000FF, true, 20, -4, 1};  // Wave: colourful, levels out of range, right
    presets[9] = {0x00FF00, false, 5, 5, 0};    // Waterfall: "left" is not one of its directions
    presets[7] = {0xFFFFFF, true, 7, 8, 2};     // Neon: plays its own colours, has no direction
    auto built = BuildSdkKeyboard(InstalledLayout(), Identity(), presets);
    ASSERT_TRUE(built) << built.reason();
    const auto& modes = built->modes;

    EXPECT_EQ(modes[7].colours, std::vector<uint32_t>{0x336699});
    EXPECT_EQ(modes[7].colour_mode, kSdkColourModeSpecific);
    EXPECT_EQ(modes[7].brightness, 12u);
    EXPECT_EQ(modes[7].speed, 3u);

    EXPECT_EQ(modes[11].colour_mode, kSdkColourModeRandom);
    EXPECT_EQ(modes[11].brightness, 15u);
    EXPECT_EQ(modes[11].speed, 0u);
    EXPECT_EQ(modes[11].direction, kSdkDirectionRight);

    EXPECT_EQ(modes[10].direction, kSdkDirectionUp);

    EXPECT_TRUE(modes[8].colours.empty());
    EXPECT_EQ(modes[8].colour_mode, kSdkColourModeNone);
    EXPECT_EQ(modes[8].direction, 0u);
    EXPECT_EQ(modes[8].speed, 8u);
}

TEST(SdkKeyboard, PresetNamesAreTheEnglishInterfaceTexts) {
    // The English language file names effect n as text 199 + n.
    const std::string lan = test::ReadFileOrEmpty(test::SourceDataPath("language/1033.lan"));
    ASSERT_FALSE(lan.empty());
    for (int effect = 1; effect <= kSdkPresetCount; ++effect) {
        const std::string key = "\n" + std::to_string(199 + effect) + "=";
        const size_t at = lan.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t begin = at + key.size();
        std::string text = lan.substr(begin, lan.find('\n', begin) - begin);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        EXPECT_EQ(text, SdkPresetEffectName(effect)) << effect;
    }
    EXPECT_STREQ(SdkPresetEffectName(0), "");
    EXPECT_STREQ(SdkPresetEffectName(20), "");
}

LayoutKey Key(int32_t code, int32_t light, KeyRect rect, std::u16string label = u"") {
    LayoutKey key;
    key.code = code;
    key.light_index = light;
    key.key_index = light;
    key.rect = rect;
    key.name = std::move(label);
    return key;
}

TEST(SdkKeyboard, ASmallLayoutsMapAndNames) {
    // Row 0: A, B and a tall key beside them reaching into row 1; row 1: a wide key under A and
    // B, and C whose left edge falls into the wide key's cell; a key without a light; a key with
    // no usual name.
    KeyboardLayout layout;
    layout.keys = {
        Key(0x04, 1, {0, 0, 10, 10}),             // A
        Key(0x05, 2, {12, 0, 22, 10}),            // B
        Key(0x57, 3, {24, 0, 34, 22}),            // tall Number Pad +
        Key(0x2A, 4, {0, 12, 22, 22}),            // wide Backspace
        Key(0x06, 5, {14, 12, 22, 22}),           // C, overlapping the wide key's cell
        Key(0x07, 0, {36, 0, 46, 10}),            // D: no light
        Key(0xCD, 6, {36, 12, 46, 22}, u"Play"),  // a consumer usage
    };
    auto built = BuildSdkKeyboard(layout, Identity(), kDefaultPresets);
    ASSERT_TRUE(built) << built.reason();
    std::vector<std::string> names;
    for (const SdkLed& led : built->leds) names.push_back(led.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Key: A", "Key: B", "Key: Number Pad +",
                                               "Key: Backspace", "Key: C", "Key: Play"}));
    // Pitch 12 (A to B): the wide key's left edge puts it in column 0, C's (14) in column 1.
    const SdkMatrix& m = built->zones[0].matrix;
    EXPECT_EQ(m.height, 2u);
    EXPECT_EQ(m.width, 4u);
    const uint32_t X = kSdkNoLed;
    EXPECT_EQ(m.map, (std::vector<uint32_t>{0, 1, 2, X,  //
                                            3, 4, X, 5}));

    // Two keys in one cell: the second goes to the next free one. A key drawn 2 px lower than
    // its neighbours (less than half a key's height) is still in their row.
    KeyboardLayout crowded;
    crowded.keys = {Key(0x04, 1, {0, 0, 10, 10}), Key(0x05, 2, {20, 0, 30, 10}),
                    Key(0x06, 3, {25, 0, 35, 10}), Key(0x07, 4, {40, 0, 50, 10}),
                    Key(0x08, 5, {50, 2, 60, 12})};
    auto crowded_built = BuildSdkKeyboard(crowded, Identity(), kDefaultPresets);
    ASSERT_TRUE(crowded_built) << crowded_built.reason();
    // Pitch: the smallest step (5) is below the narrowest key (10), so 10.
    EXPECT_EQ(crowded_built->zones[0].matrix.height, 1u);
    EXPECT_EQ(crowded_built->zones[0].matrix.map, (std::vector<uint32_t>{0, X, 1, 2, 3, 4}));
}

TEST(SdkKeyboard, RefusesWhatCannotBeDescribed) {
    KeyboardLayout unlit;
    unlit.keys = {Key(0x04, 0, {0, 0, 10, 10})};
    KeyboardLayout spread;
    spread.keys = {Key(0x04, 1, {0, 0, 10, 10}), Key(0x05, 2, {10, 0, 20, 10}),
                   Key(0x06, 3, {2000000000, 0, 2000000010, 10})};
    KeyboardLayout one;
    one.keys = {Key(0x04, 1, {0, 0, 10, 10})};
    const std::vector<SdkPresetState> eighteen(18);
    const struct {
        const char* what;
        const KeyboardLayout& layout;
        std::span<const SdkPresetState> presets;
        const char* reason;
    } cases[] = {
        {"no lit key", unlit, kDefaultPresets, "no key with a light"},
        {"an empty layout", KeyboardLayout{}, kDefaultPresets, "no key with a light"},
        {"keys too far apart", spread, kDefaultPresets, "than a matrix map holds"},
        {"18 effects", one, eighteen, "19 preset effects, not 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto built = BuildSdkKeyboard(c.layout, Identity(), c.presets);
        ASSERT_FALSE(built);
        EXPECT_THAT(built.reason(), HasSubstr(c.reason));
    }
}

}  // namespace
}  // namespace brevant
