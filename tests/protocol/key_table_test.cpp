#include <gtest/gtest.h>

#include "files/keyboard_layout.h"
#include "protocol/key_table.h"

namespace brevant {
namespace {

using Entry = std::array<uint8_t, 4>;

KeyAssignment Assign(int keyvalue, int kind, int mv, int mv2 = 0, int mv3 = 0) {
    KeyAssignment a;
    a.keyvalue = keyvalue;
    a.macrotype = kind;
    a.macrovalue = mv;
    a.macro2value = mv2;
    a.macro3value = mv3;
    return a;
}

Entry EntryAt(const KeyTable& table, int index) {
    return {table[index * 4], table[index * 4 + 1], table[index * 4 + 2], table[index * 4 + 3]};
}

std::vector<MacroInfo> ThreeMacros() {
    return {{11, u"a"}, {15, u"b"}, {20, u"c"}};
}

// Key A (usage 4) sits at index 56 of the built-in table.
constexpr int kKeyA = 4;
constexpr int kIndexA = 56;

struct EncodingRow {
    const char* rule;
    KeyAssignment assignment;
    std::optional<Entry> entry;  // nullopt: nothing is written
};

TEST(KeyTable, EveryEncodingRow) {
    const EncodingRow rows[] = {
        {"disabled", Assign(kKeyA, 1, 1), Entry{0x05, 0x03, 0, 0}},
        {"key 211", Assign(kKeyA, 2, 211), Entry{0x02, 0, 0xD3, 0}},
        {"key 241 carries the key code and the value", Assign(kKeyA, 2, 241),
         Entry{0x02, 0, 4, 0xF1}},
        {"key 243", Assign(kKeyA, 2, 243), Entry{0x02, 0, 4, 0xF3}},
        {"key with a modifier", Assign(kKeyA, 2, 4, 224), Entry{0x02, 0x01, 0x04, 0}},
        {"right GUI held with a key", Assign(kKeyA, 2, 6, 231), Entry{0x02, 0x80, 0x06, 0}},
        {"a modifier alone goes to the modifier byte", Assign(kKeyA, 2, 225),
         Entry{0x02, 0x02, 0, 0}},
        {"a plain key", Assign(kKeyA, 2, 5), Entry{0x02, 0, 0x05, 0}},
        {"macro: its position in the list", Assign(kKeyA, 3, 20, 1, 7), Entry{0x06, 2, 1, 7}},
        {"macro that no longer exists", Assign(kKeyA, 3, 99), std::nullopt},
        {"kind 4 writes nothing", Assign(kKeyA, 4, 1), std::nullopt},
        {"mouse left", Assign(kKeyA, 5, 1), Entry{0x01, 0x01, 0x01, 0}},
        {"mouse middle", Assign(kKeyA, 5, 2), Entry{0x01, 0x01, 0x04, 0}},
        {"mouse right", Assign(kKeyA, 5, 3), Entry{0x01, 0x01, 0x02, 0}},
        {"mouse left and right", Assign(kKeyA, 5, 4), Entry{0x01, 0x01, 0x03, 0}},
        {"wheel up", Assign(kKeyA, 5, 5), Entry{0x01, 0x03, 0x01, 0}},
        {"wheel down", Assign(kKeyA, 5, 6), Entry{0x01, 0x03, 0xFF, 0}},
        {"mouse button 4", Assign(kKeyA, 5, 7), Entry{0x01, 0x01, 0x08, 0}},
        {"mouse button 5", Assign(kKeyA, 5, 8), Entry{0x01, 0x01, 0x10, 0}},
        {"other mouse value", Assign(kKeyA, 5, 9), Entry{0x01, 0, 0, 0}},
        {"media 1", Assign(kKeyA, 6, 1), Entry{0x03, 0xCD, 0, 0}},
        {"media 2", Assign(kKeyA, 6, 2), Entry{0x03, 0xB7, 0, 0}},
        {"media 3", Assign(kKeyA, 6, 3), Entry{0x03, 0xB6, 0, 0}},
        {"media 4", Assign(kKeyA, 6, 4), Entry{0x03, 0xB5, 0, 0}},
        {"media 5", Assign(kKeyA, 6, 5), Entry{0x03, 0xE9, 0, 0}},
        {"media 6", Assign(kKeyA, 6, 6), Entry{0x03, 0xEA, 0, 0}},
        {"media 7", Assign(kKeyA, 6, 7), Entry{0x03, 0xE2, 0, 0}},
        {"other media value", Assign(kKeyA, 6, 8), Entry{0x03, 0, 0, 0}},
        {"shortcut 1", Assign(kKeyA, 7, 1), Entry{0x02, 0x08, 0x07, 0}},
        {"shortcut 2", Assign(kKeyA, 7, 2), Entry{0x02, 0x08, 0x08, 0}},
        {"shortcut 3", Assign(kKeyA, 7, 3), Entry{0x02, 0x08, 0x0F, 0}},
        {"shortcut 4", Assign(kKeyA, 7, 4), Entry{0x02, 0x01, 0x1A, 0}},
        {"shortcut 5", Assign(kKeyA, 7, 5), Entry{0x02, 0x04, 0x2B, 0}},
        {"shortcut 6", Assign(kKeyA, 7, 6), Entry{0x02, 0x01, 0x06, 0}},
        {"shortcut 7", Assign(kKeyA, 7, 7), Entry{0x02, 0x01, 0x19, 0}},
        {"shortcut 8", Assign(kKeyA, 7, 8), Entry{0x02, 0x01, 0x1B, 0}},
        {"shortcut 10", Assign(kKeyA, 7, 10), Entry{0x02, 0x02, 0, 0}},
        {"shortcut 11", Assign(kKeyA, 7, 11), Entry{0x02, 0x01, 0, 0}},
        {"other shortcut", Assign(kKeyA, 7, 9), Entry{0x02, 0, 0, 0}},
        {"run application, low byte of the id", Assign(kKeyA, 8, 300), Entry{0x05, 0x02, 0x2C, 0}},
        {"open website", Assign(kKeyA, 9, 7), Entry{0x05, 0x02, 0x07, 0}},
        {"type text", Assign(kKeyA, 10, 256), Entry{0x05, 0x02, 0x00, 0}},
        {"switch profile", Assign(kKeyA, 11, 255), Entry{0x05, 0x02, 0xFF, 0}},
        {"extended 500", Assign(kKeyA, 12, 500), Entry{0x03, 0x94, 0x01, 0}},
        {"extended 503", Assign(kKeyA, 12, 503), Entry{0x03, 0x83, 0x01, 0}},
        {"extended 504", Assign(kKeyA, 12, 504), Entry{0x03, 0xCD, 0x00, 0}},
        {"extended 510", Assign(kKeyA, 12, 510), Entry{0x03, 0xE2, 0x00, 0}},
        {"extended 511", Assign(kKeyA, 12, 511), Entry{0x03, 0x23, 0x02, 0}},
        {"extended 517", Assign(kKeyA, 12, 517), Entry{0x03, 0x21, 0x02, 0}},
        {"other extended", Assign(kKeyA, 12, 518), Entry{0x03, 0, 0, 0}},
        {"key combination", Assign(kKeyA, 13, 224, 225, 4), Entry{0x07, 224, 225, 4}},
        {"kind 14 writes nothing", Assign(kKeyA, 14, 1), std::nullopt},
    };
    const KeyboardLayout layout;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const KeyTable table =
            BuildKeyTable(KeyLayer::kBase, {row.assignment}, ThreeMacros(), layout);
        EXPECT_EQ(EntryAt(table, kIndexA), row.entry.value_or(Entry{}));
        // Nothing else but the marker.
        KeyTable expected{};
        for (int b = 0; b < 4; ++b) expected[kIndexA * 4 + b] = row.entry.value_or(Entry{})[b];
        expected[574] = 0xAA;
        expected[575] = 0x55;
        EXPECT_EQ(table, expected);
    }
}

TEST(KeyTable, EveryExtendedFunctionUsage) {
    const uint16_t usages[] = {0x194, 0x192, 0x18A, 0x183, 0xCD,  0xB7,  0xB6,  0xB5,  0xE9,
                               0xEA,  0xE2,  0x223, 0x227, 0x226, 0x224, 0x225, 0x22A, 0x221};
    for (int v = 500; v <= 517; ++v) EXPECT_EQ(ExtendedFunctionUsage(v), usages[v - 500]) << v;
    EXPECT_FALSE(ExtendedFunctionUsage(499));
    EXPECT_FALSE(ExtendedFunctionUsage(518));
}

TEST(KeyTable, ModifierConversion) {
    for (int v = 224; v <= 231; ++v) EXPECT_EQ(ConvertModifier(v), 1u << (v - 224)) << v;
    EXPECT_EQ(ConvertModifier(223), 223);
    EXPECT_EQ(ConvertModifier(232), 232);
    EXPECT_EQ(ConvertModifier(4), 4);
}

TEST(KeyTable, WhereEntriesLand) {
    KeyboardLayout layout;
    layout.key_index_map[5] = 7;    // B moved by the layout
    layout.key_index_map[6] = 0;    // a 0 in the map falls back to the built-in table
    layout.key_index_map[7] = 500;  // beyond the table: left out, nothing written past its end
    layout.key_index_map[8] = 150;  // past the sent part
    const struct {
        const char* rule;
        int keyvalue;
        int index;
    } rows[] = {
        {"Esc (41) lands in bytes 4 to 7", 41, 1},
        {"usage 223 lands in bytes 496 to 499", 223, 124},
        {"a code in no table has index 0 and is written nowhere", 200, 0},
        {"the layout's index wins", 5, 7},
        {"a layout index of 0 uses the built-in one", 6, 76},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto table = BuildKeyTable(KeyLayer::kBase, {Assign(row.keyvalue, 1, 1)}, {}, layout);
        EXPECT_EQ(KeyIndexOf(row.keyvalue, layout), row.index);
        if (row.index > 0) {
            EXPECT_EQ(EntryAt(table, row.index), (Entry{0x05, 0x03, 0, 0}));
        } else {
            // Index 0 is no key's place: the key is not written over the table's first entry.
            for (size_t i = 0; i < kKeyTableSentBytes - 2; ++i) EXPECT_EQ(table[i], 0) << i;
        }
    }
    // Indices the table cannot send: 150 stays in the unsent part, 500 is dropped.
    const auto high =
        BuildKeyTable(KeyLayer::kBase, {Assign(8, 1, 1), Assign(7, 1, 1)}, {}, layout);
    EXPECT_EQ(EntryAt(high, 150), (Entry{0x05, 0x03, 0, 0}));
    for (size_t i = 0; i < kKeyTableSentBytes - 2; ++i) EXPECT_EQ(high[i], 0) << i;
}

TEST(KeyTable, LayersOrderAndTheMarker) {
    KeyboardLayout layout;
    layout.fn_exclusion.insert(kKeyA);
    const std::vector<KeyAssignment> keys = {Assign(kKeyA, 2, 5), Assign(41, 2, 6)};
    // The Fn layer leaves excluded keys out; the base layer does not.
    const auto fn = BuildKeyTable(KeyLayer::kFn, keys, {}, layout);
    EXPECT_EQ(EntryAt(fn, kIndexA), Entry{});
    EXPECT_EQ(EntryAt(fn, 1), (Entry{0x02, 0, 0x06, 0}));
    const auto base = BuildKeyTable(KeyLayer::kBase, keys, {}, layout);
    EXPECT_EQ(EntryAt(base, kIndexA), (Entry{0x02, 0, 0x05, 0}));

    // Two assignments on one index: the later overwrites only the bytes it writes.
    const auto merged = BuildKeyTable(
        KeyLayer::kBase, {Assign(kKeyA, 13, 1, 2, 3), Assign(kKeyA, 1, 1)}, {}, layout);
    EXPECT_EQ(EntryAt(merged, kIndexA), (Entry{0x05, 0x03, 2, 3}));

    // Default (0) rows are skipped.
    const auto none = BuildKeyTable(KeyLayer::kBase, {Assign(kKeyA, 0, 5)}, {}, layout);
    KeyTable empty{};
    empty[574] = 0xAA;
    empty[575] = 0x55;
    EXPECT_EQ(none, empty);

    // Index 143 keeps only its first two bytes: the marker takes the others.
    KeyboardLayout last;
    last.key_index_map[kKeyA] = 143;
    const auto t = BuildKeyTable(KeyLayer::kBase, {Assign(kKeyA, 13, 9, 8, 7)}, {}, last);
    EXPECT_EQ(EntryAt(t, 143), (Entry{0x07, 9, 0xAA, 0x55}));
}

}  // namespace
}  // namespace brevant
