/*
 * Turns a profile's stored key assignments into the keyboard's per-layer key tables and sends
 * them. ReadKeyMap reads the macro list and then both layers' assignments. BuildKeyTable places
 * each assignment's encoded entry at the key's index, which comes from the layout or else the
 * built-in table. EncodeKeyEntry picks the entry bytes by the assignment's function kind.
 * UploadKeyMap sends only after every read succeeded, then runs UploadKeyLayer for the base layer
 * and then the Fn layer, and folds both outcomes into one status.
 */
#include "protocol/key_table.h"

#include "files/keyboard_layout.h"
#include "protocol/key_function_kind.h"
#include "protocol/key_tables.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Bits of KeyEntryWrite::written, where bit i marks entry byte i as written. Entry(kByte0 |
// kByte2, ...) touches bytes 0 and 2 and leaves bytes 1 and 3 as an earlier assignment set them.
constexpr uint8_t kByte0 = 1, kByte1 = 2, kByte2 = 4, kByte3 = 8;

// Bytes outside the mask are carried as 0, but BuildKeyTable never copies them into the table.
KeyEntryWrite Entry(uint8_t mask, uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    return KeyEntryWrite{{b0, b1, b2, b3}, mask};
}

// Keeps only the low 8 bits: 0x1234 gives 0x34, and -1 gives 0xFF because the two's-complement
// value is masked before the cast.
uint8_t Low(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Sub-code and value of the mouse functions 1 to 8.
constexpr std::array<std::array<uint8_t, 2>, 8> kMouseEntries = {{
    {0x01, 0x01},  // left button
    {0x01, 0x04},  // middle button
    {0x01, 0x02},  // right button
    {0x01, 0x03},  // left and right buttons
    {0x03, 0x01},  // wheel up
    {0x03, 0xFF},  // wheel down
    {0x01, 0x08},  // button 4
    {0x01, 0x10},  // button 5
}};

// Consumer usages of the media functions 1 to 7.
constexpr std::array<uint8_t, 7> kMediaUsages = {0xCD, 0xB7, 0xB6, 0xB5, 0xE9, 0xEA, 0xE2};

// Modifier bits and key usage of the shortcuts 1 to 8.
constexpr std::array<std::array<uint8_t, 2>, 8> kShortcutEntries = {{
    {0x08, 0x07},  // GUI + D
    {0x08, 0x08},  // GUI + E
    {0x08, 0x0F},  // GUI + L
    {0x01, 0x1A},  // Ctrl + W
    {0x04, 0x2B},  // Alt + Tab
    {0x01, 0x06},  // Ctrl + C
    {0x01, 0x19},  // Ctrl + V
    {0x01, 0x1B},  // Ctrl + X
}};

// Consumer usages of extended functions 500 to 517 in order, so 500 maps to element 0 and 517 to
// element 17. They can exceed one byte, so the entry carries each one low byte then high byte.
constexpr std::array<uint16_t, 18> kExtendedUsages = {
    0x194, 0x192, 0x18A, 0x183, 0x0CD, 0x0B7, 0x0B6, 0x0B5, 0x0E9,
    0x0EA, 0x0E2, 0x223, 0x227, 0x226, 0x224, 0x225, 0x22A, 0x221,
};
constexpr int kFirstExtendedFunction = 500;

// Picks the entry by macrovalue. 0xD3 writes bytes 0 and 2 and leaves byte 1 as it was. 0xF1 to
// 0xF3 put the key value in byte 2 and the macrovalue in byte 3, again leaving byte 1. A lone
// modifier goes as a bit in byte 1. Everything else pairs macro2value in byte 1 with the converted
// macrovalue in byte 2.
std::optional<KeyEntryWrite> EncodeKeyboardKey(const KeyAssignment& a) {
    const int mv = a.macrovalue;
    if (mv == 0xD3) return Entry(kByte0 | kByte2, kEntryKeyboard, 0, 0xD3);
    if (mv >= 0xF1 && mv <= 0xF3) {
        return Entry(kByte0 | kByte2 | kByte3, kEntryKeyboard, 0, Low(a.keyvalue), Low(mv));
    }
    // Example: usage kFirstModifierUsage + 1 with macro2value 0 writes byte 1 = 0x02 and byte 2 =
    // 0, so the modifier acts as a modifier and not as a key usage.
    if (a.macro2value == 0 && IsModifierUsage(mv)) {
        return Entry(kByte0 | kByte1 | kByte2, kEntryKeyboard, ConvertModifier(mv), 0);
    }
    // A macro2value that is not a modifier usage passes ConvertModifier as its low byte, so byte 1
    // holds that raw byte here.
    return Entry(kByte0 | kByte1 | kByte2, kEntryKeyboard, ConvertModifier(a.macro2value),
                 ConvertModifier(mv));
}

}  // namespace

// A modifier usage becomes a one-hot bit counted from kFirstModifierUsage: the first gives 0x01
// and the third 0x04. Any other value is cut to its low byte.
uint8_t ConvertModifier(int value) {
    if (IsModifierUsage(value)) return static_cast<uint8_t>(1u << (value - kFirstModifierUsage));
    return Low(value);
}

// Example: 503 gives index 3 and usage 0x183. Values below 500 or above 517 give nullopt.
std::optional<uint16_t> ExtendedFunctionUsage(int value) {
    const int i = value - kFirstExtendedFunction;
    if (i < 0 || i >= static_cast<int>(kExtendedUsages.size())) return std::nullopt;
    return kExtendedUsages[static_cast<size_t>(i)];
}

// A layout index of 0 or below counts as none, so the built-in table is asked next. That table
// gives 0 for unlisted codes, and BuildKeyTable skips those.
int KeyIndexOf(int keyvalue, const KeyboardLayout& layout) {
    const int fromLayout = layout.KeyIndex(keyvalue);
    if (fromLayout > 0) return fromLayout;
    return BuiltInKeyIndex(keyvalue);
}

std::optional<KeyEntryWrite> EncodeKeyEntry(const KeyAssignment& a,
                                            const std::vector<MacroInfo>& macros) {
    const int mv = a.macrovalue;
    // An unknown macrotype reaches default and gives nullopt, as does a macro id that is not in
    // the list.
    switch (static_cast<KeyFunctionKind>(a.macrotype)) {
        case KeyFunctionKind::kDisabled:
            return Entry(kByte0 | kByte1, kEntryDevice, 0x03);
        case KeyFunctionKind::kKeyboardKey:
            return EncodeKeyboardKey(a);
        case KeyFunctionKind::kMacro:
            // The macro's position in the list is written, not its id: the id found third becomes
            // byte 1 = 2. When ids repeat, the first match wins.
            for (size_t i = 0; i < macros.size(); ++i) {
                if (macros[i].macro_id == mv) {
                    return Entry(kByte0 | kByte1 | kByte2 | kByte3, kEntryMacro,
                                 Low(static_cast<int>(i)), Low(a.macro2value), Low(a.macro3value));
                }
            }
            return std::nullopt;
        case KeyFunctionKind::kMouseFunction:
            // Example: mouse function 5 gives bytes 0x03, 0x01. Values outside 1 to 8 write only
            // the kind byte.
            if (mv >= 1 && mv <= 8) {
                const auto& e = kMouseEntries[static_cast<size_t>(mv - 1)];
                return Entry(kByte0 | kByte1 | kByte2, kEntryMouse, e[0], e[1]);
            }
            return Entry(kByte0, kEntryMouse);
        case KeyFunctionKind::kMediaFunction:
            // Example: media function 1 gives usage 0xCD. Other values write only the kind byte.
            if (mv >= 1 && mv <= 7) {
                return Entry(kByte0 | kByte1, kEntryConsumer,
                             kMediaUsages[static_cast<size_t>(mv - 1)]);
            }
            return Entry(kByte0, kEntryConsumer);
        case KeyFunctionKind::kWindowsShortcut:
            // Shortcuts 1 to 8 put modifier bits in byte 1 and the usage in byte 2. Values 10 and
            // 11 write only byte 1 and leave byte 2 untouched. Any other value writes just the
            // kind.
            if (mv >= 1 && mv <= 8) {
                const auto& e = kShortcutEntries[static_cast<size_t>(mv - 1)];
                return Entry(kByte0 | kByte1 | kByte2, kEntryKeyboard, e[0], e[1]);
            }
            if (mv == 10) return Entry(kByte0 | kByte1, kEntryKeyboard, 0x02);
            if (mv == 11) return Entry(kByte0 | kByte1, kEntryKeyboard, 0x01);
            return Entry(kByte0, kEntryKeyboard);
        case KeyFunctionKind::kRunApplication:
        case KeyFunctionKind::kOpenWebsite:
        case KeyFunctionKind::kTypeText:
        case KeyFunctionKind::kSwitchProfile:
            // The keyboard reports the low byte of the action id back to the program.
            return Entry(kByte0 | kByte1 | kByte2, kEntryDevice, 0x02, Low(mv));
        // An extended value outside 500 to 517 still writes bytes 1 and 2, both as usage 0, so it
        // overwrites the entry and does not skip the key.
        case KeyFunctionKind::kExtendedFunction: {
            const uint16_t usage = ExtendedFunctionUsage(mv).value_or(0);
            return Entry(kByte0 | kByte1 | kByte2, kEntryConsumer, Low(usage),
                         static_cast<uint8_t>(usage >> 8));
        }
        case KeyFunctionKind::kKeyCombination:
            return Entry(kByte0 | kByte1 | kByte2 | kByte3, kEntryRaw, Low(mv), Low(a.macro2value),
                         Low(a.macro3value));
        default:
            return std::nullopt;
    }
}

// Entries are applied in store order, so a later assignment to the same index replaces only the
// bytes its mask names. Entries that no assignment touches stay zero.
KeyTable BuildKeyTable(KeyLayer layer, const std::vector<KeyAssignment>& assignments,
                       const std::vector<MacroInfo>& macros, const KeyboardLayout& layout) {
    KeyTable table{};
    for (const auto& a : assignments) {
        if (a.macrotype == 0) continue;
        const int index = KeyIndexOf(a.keyvalue, layout);
        // The Fn exclusion is checked by key code, not index, and only for the Fn layer.
        if (layer == KeyLayer::kFn && layout.FnExcluded(a.keyvalue)) continue;
        // Index 0 is no key's place: a key without one is never written over another's entry.
        if (index <= 0 || index >= kKeyTableEntries) continue;
        const auto write = EncodeKeyEntry(a, macros);
        if (!write) continue;
        // Example: index 10 writes bytes 40 to 43. The bound of 195 entries keeps at + 3 inside
        // the 780-byte array.
        const size_t at = static_cast<size_t>(index) * kKeyEntryBytes;
        for (size_t b = 0; b < kKeyEntryBytes; ++b) {
            if (write->written & (1u << b)) table[at + b] = write->bytes[b];
        }
    }
    // The marker is written after all entries, so it replaces bytes 2 and 3 of entry 143 (bytes
    // 572 to 575) if an assignment put anything there.
    table[kKeyTableSentBytes - 2] = kDataMarkerLow;
    table[kKeyTableSentBytes - 1] = kDataMarkerHigh;
    return table;
}

SequenceResult UploadKeyLayer(const DeviceTarget& target, KeyLayer layer, const KeyTable& table) {
    const bool base = layer == KeyLayer::kBase;
    // The layer picks both the table command and the run count handed to Chunks. The chunk count
    // in the command is always kKeyTableChunks.
    SendSequence send(target, base ? "base layer" : "Fn layer");
    send.Command(Command::kBegin);
    send.Command(base ? Command::kKeyTableBase : Command::kKeyTableFn, 0,
                 static_cast<uint8_t>(kKeyTableChunks));
    send.Chunks("key table, " + std::to_string(kKeyTableChunks) + " chunks", table.data(),
                base ? kBaseLayerRunCount : kFnLayerRunCount);
    send.Command(Command::kEndOfData);
    send.Command(Command::kFinish);
    return send.Take();
}

// The macro list is read once and used for both layers, so a macro gets the same position number
// in both tables. Any failed read returns its status, and a partly built table is dropped.
Result<KeyMapTables> ReadKeyMap(ConfigStore& store, int profile, const KeyboardLayout& layout) {
    const auto macros = store.ReadMacros();
    if (!macros) return Result<KeyMapTables>::Fail(macros.status());
    KeyMapTables tables;
    // The layer's enum value is the store's layer number: base 0, Fn 1.
    for (const KeyLayer layer : {KeyLayer::kBase, KeyLayer::kFn}) {
        const auto keys = store.ReadKeys(profile, static_cast<int>(layer));
        if (!keys) return Result<KeyMapTables>::Fail(keys.status());
        (layer == KeyLayer::kBase ? tables.base : tables.fn) =
            BuildKeyTable(layer, *keys, *macros, layout);
    }
    return tables;
}

Status UploadKeyMap(const DeviceTarget& target, ConfigStore& store, int profile,
                    const KeyboardLayout& layout) {
    const auto tables = ReadKeyMap(store, profile, layout);
    // Every read happens before the first report, so a failure here means nothing reached the
    // keyboard.
    if (!tables) return tables.status().WithContext("nothing was sent");
    SequenceResult result("key map upload");
    result.AddPart(UploadKeyLayer(target, KeyLayer::kBase, tables->base));
    // The Fn layer is sent even when the base layer failed. The result joins both parts into one
    // status.
    result.AddPart(UploadKeyLayer(target, KeyLayer::kFn, tables->fn));
    return result.status();
}

}  // namespace brevant
