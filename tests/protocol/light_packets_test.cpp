// Byte tests of the lighting builders: the light-mode record and the map switch, the streamed
// colour frame, the per-key colour image and the decoding of the LED read-back.
#include <gtest/gtest.h>

#include <vector>

#include "files/keyboard_layout.h"
#include "protocol/colour_frame.h"
#include "protocol/key_colour_image.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"

namespace brevant {
namespace {

LightModeRecord Row(uint8_t colortype, uint8_t r, uint8_t g, uint8_t b, uint8_t direction,
                    uint8_t brightness, uint8_t speed) {
    LightModeRecord row;
    row.colortype = colortype;
    row.byte2 = r;
    row.byte3 = g;
    row.byte4 = b;
    row.byte5 = direction;
    row.byte6 = brightness;
    row.byte7 = speed;
    return row;
}

// The packet's non-zero bytes, by offset.
std::map<size_t, uint8_t> NonZero(const Packet& p) {
    std::map<size_t, uint8_t> bytes;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != 0) bytes[i] = p[i];
    }
    return bytes;
}

TEST(LightModePacket, Layout) {
    const struct {
        const char* rule;
        int effect;
        LightModeRecord row;
        std::map<size_t, uint8_t> bytes;
    } rows[] = {
        {"brightness 0 is sent as 1, speed 0 as 1",
         2,
         Row(0, 0, 0, 0, 0, 0, 0),
         {{0, 2}, {9, 1}, {10, 1}, {14, 0xAA}, {15, 0x55}}},
        {"brightness 15 is sent as 16, speed 15 as 16",
         3,
         Row(0, 0, 0, 0, 0, 15, 15),
         {{0, 3}, {9, 16}, {10, 16}, {14, 0xAA}, {15, 0x55}}},
        {"colour in 1..3, colour type in 8, direction in 11",
         10,
         Row(1, 0x12, 0x34, 0x56, 3, 7, 9),
         {{0, 10},
          {1, 0x12},
          {2, 0x34},
          {3, 0x56},
          {8, 1},
          {9, 8},
          {10, 10},
          {11, 3},
          {14, 0xAA},
          {15, 0x55}}},
        {"effect 0 sends nothing of its row",
         0,
         Row(1, 255, 255, 255, 3, 15, 15),
         {{9, 1}, {10, 1}, {14, 0xAA}, {15, 0x55}}},
        {"a damaged row's level above 15 is sent as 16, not wrapped",
         5,
         Row(0, 0, 0, 0, 0, 255, 200),
         {{0, 5}, {9, 16}, {10, 16}, {14, 0xAA}, {15, 0x55}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(NonZero(BuildLightModePacket(row.effect, row.row)), row.bytes);
    }
}

TEST(LightModePacket, MapSwitchCarriesEffect20AndFixedLevels) {
    // Whatever brightness and speed the effect-20 row holds, the switch sends 0x0F, 0x0F.
    const Packet p = BuildColourMapSwitchPacket(Row(1, 0xFF, 0x10, 0x20, 2, 3, 0));
    EXPECT_EQ(NonZero(p), (std::map<size_t, uint8_t>{{0, 0x80},
                                                     {1, 0xFF},
                                                     {2, 0x10},
                                                     {3, 0x20},
                                                     {8, 1},
                                                     {9, 0x0F},
                                                     {10, 0x0F},
                                                     {11, 2},
                                                     {14, 0xAA},
                                                     {15, 0x55}}));
}

KeyboardLayout LayoutWith(std::vector<std::array<int, 3>> keys) {  // code, key_index, light_index
    KeyboardLayout layout;
    for (const auto& [code, key_index, light_index] : keys) {
        LayoutKey k;
        k.code = code;
        k.key_index = key_index;
        k.light_index = light_index;
        layout.keys.push_back(k);
        if (key_index > 0 && light_index > 0) {
            layout.key_index_map[code] = key_index;
            layout.light_index_map[code] = light_index;
        }
    }
    return layout;
}

TEST(LightIndex, FromTheLayoutOrTheBuiltInTable) {
    // No key of the layout carries a light index: the built-in table, unlisted codes give 0.
    const LightIndexMap builtIn = LightIndexMap::FromLayout(LayoutWith({{41, 1, 0}, {4, 56, 0}}));
    EXPECT_TRUE(builtIn.uses_built_in_table());
    EXPECT_EQ(builtIn.Of(41), 1);
    EXPECT_EQ(builtIn.Of(4), 56);
    EXPECT_EQ(builtIn.Of(50), 0);
    EXPECT_TRUE(builtIn.Lists(50));

    // The layout's indices: a keypad key without a key index still has its LED, a key without a
    // light index has none, and the built-in table is not consulted.
    const LightIndexMap fromLayout =
        LightIndexMap::FromLayout(LayoutWith({{41, 1, 7}, {0x53, 0, 32}, {4, 56, 0}, {41, 1, 9}}));
    EXPECT_FALSE(fromLayout.uses_built_in_table());
    EXPECT_EQ(fromLayout.Of(0x53), 32);
    EXPECT_EQ(fromLayout.Of(41), 9);  // the later key wins
    EXPECT_EQ(fromLayout.Of(4), 0);
    EXPECT_FALSE(fromLayout.Lists(4));
    EXPECT_FALSE(fromLayout.Lists(5));
}

FrameKey Key(int32_t code, uint32_t colour, int32_t effect, int32_t level = 255) {
    return FrameKey{code, colour, effect, level};
}

TEST(ColourFrameBuild, EntriesInKeyOrderWithTheEffectRule) {
    const LightIndexMap map;  // built-in table
    const std::vector<FrameKey> keys = {
        Key(4, 0x326496, 7, 128),   // A, breathing at level 128: (150,100,50) -> (75,50,25)
        Key(41, 0x3264C8, 7, 128),  // Esc: (200,100,50) -> (100,50,25)
        Key(30, 0xABCDEF, 0),       // 1, off: black
        Key(50, 0x010203, 11),      // not in the table: index 0, the colour as it is
    };
    ColourFrame frame;
    frame.fill(0xEE);
    EXPECT_EQ(BuildColourFrame(keys, map, frame), 4u);
    const std::vector<uint8_t> head(frame.begin(), frame.begin() + 20);
    EXPECT_EQ(head, (std::vector<uint8_t>{56, 75,  50, 25,  //
                                          1,  100, 50, 25,  //
                                          20, 0,   0,  0,   //
                                          0,  3,   2,  1,   //
                                          0,  0,   0,  0}));
    for (size_t i = 16; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << i;
}

TEST(ColourFrameBuild, SkipsUnlistedKeysAndStopsAtTheBuffer) {
    // Layout indices: keys the layout gives no LED are skipped, not written as index 0; an
    // index that does not fit the entry's byte is skipped rather than wrapped.
    const LightIndexMap map =
        LightIndexMap::FromLayout(LayoutWith({{4, 56, 60}, {5, 0, 0}, {6, 1, 300}, {7, 2, 61}}));
    ColourFrame frame{};
    const std::vector<FrameKey> keys = {Key(4, 0x0000FF, 1), Key(5, 0x00FF00, 1),
                                        Key(6, 0xFF0000, 1), Key(7, 0xFFFFFF, 1)};
    EXPECT_EQ(BuildColourFrame(keys, map, frame), 2u);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 8),
              (std::vector<uint8_t>{60, 0xFF, 0, 0, 61, 0xFF, 0xFF, 0xFF}));

    // 160 keys: 150 entries fill the buffer, the last 10 keys are not written; of the 150
    // entries the first 128 lie in the 512 bytes that are sent.
    KeyboardLayout many;
    std::vector<FrameKey> lots;
    for (int i = 1; i <= 160; ++i) {
        LayoutKey k;
        k.code = 1000 + i;
        k.light_index = i;
        many.keys.push_back(k);
        lots.push_back(Key(1000 + i, 0x010101, 1));
    }
    EXPECT_EQ(BuildColourFrame(lots, LightIndexMap::FromLayout(many), frame), 150u);
    EXPECT_EQ(frame[127 * 4], 128);  // the 128th key is the last one sent
    EXPECT_EQ(frame[kColourFrameSentBytes], 129);
    EXPECT_EQ(frame[149 * 4], 150);
    EXPECT_EQ(frame.size(), 600u);
}

TEST(KeyColourImageBuild, EntryAtFourTimesTheLightIndex) {
    const LightIndexMap map = LightIndexMap::FromLayout(LayoutWith(
        {{0xDF, 0, 124}, {4, 56, 5}, {5, 57, 5}, {6, 58, 143}, {7, 59, 194}, {8, 60, 195}}));
    const auto entry = [](int code, int rgb) {
        CustomRgbRecord r;
        r.keycode = code;
        r.rgbvalue = rgb;
        r.light_mode = 1;
        return r;
    };
    const std::vector<CustomRgbRecord> entries = {
        entry(0xDF, 0x332211), entry(4, 0x0000FF), entry(5, 0x00FF00),  // 5 twice: later wins
        entry(6, 0xCCBBAA),    entry(7, 0x777777), entry(8, 0x888888),  // 195: beyond the buffer
        entry(9, 0x999999),                                             // no LED in this layout
    };
    const KeyColourImage image = BuildKeyColourImage(entries, map);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 496, image.begin() + 500),
              (std::vector<uint8_t>{124, 0x11, 0x22, 0x33}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.begin() + 24),
              (std::vector<uint8_t>{5, 0, 0xFF, 0}));
    // Entry 143 shares its last two bytes with the marker, which wins.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 572, image.begin() + 576),
              (std::vector<uint8_t>{143, 0xAA, 0xAA, 0x55}));
    EXPECT_EQ(image[194 * 4], 194);  // kept, though beyond the 576 bytes that are sent
    size_t nonZero = 0;
    for (const uint8_t b : image) nonZero += b != 0;
    EXPECT_EQ(nonZero, 4u + 2 + 4 + 4);  // 124, 5 (green only), 143 with the marker, 194
}

TEST(KeyColourImageBuild, NoEntriesIsAnAllDarkMapWithItsMarker) {
    const KeyColourImage image = BuildKeyColourImage({}, LightIndexMap{});
    for (size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(image[i], i == 574 ? 0xAA : (i == 575 ? 0x55 : 0)) << i;
    }
}

TEST(LedReadBackDecode, ColourFromTheKeysEntry) {
    LedImage image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    // Light index 5: bytes 21, 22, 23 are red, green, blue.
    const LightIndexMap map = LightIndexMap::FromLayout(
        LayoutWith({{0x3D, 5, 5}, {0x29, 1, 0}, {0x53, 0, 143}, {0x54, 0, 144}}));
    // 0x29 has no LED; 0x54's entry would lie beyond the image.
    const std::vector<int32_t> codes = {0x3D, 0x29, 0x53, 0x54};
    EXPECT_EQ(DecodeKeyColours(image, codes, map),
              (std::vector<KeyColour>{{0x3D, 21u | 22u << 8 | 23u << 16},
                                      {0x53, 61u | 62u << 8 | 63u << 16}}));  // bytes 573..575
}

}  // namespace
}  // namespace brevant
