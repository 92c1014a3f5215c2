// The key table of one layer: 4-byte entries by key index, of which the first 576 bytes are sent
// in nine chunks, closed by the data marker at bytes 574 and 575.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"
#include "store/config_records.h"

namespace brevant {

struct KeyboardLayout;
class ConfigStore;

inline constexpr size_t kKeyTableBytes = 780;
inline constexpr size_t kKeyTableSentBytes = 576;
inline constexpr size_t kKeyTableChunks = 9;
inline constexpr size_t kKeyEntryBytes = 4;
inline constexpr int kKeyTableEntries = kKeyTableBytes / kKeyEntryBytes;  // 195
// The chunk-run counts of the two layers (both give nine chunks).
inline constexpr size_t kBaseLayerRunCount = 694;
inline constexpr size_t kFnLayerRunCount = 684;

using KeyTable = std::array<uint8_t, kKeyTableBytes>;

enum class KeyLayer : int { kBase = 0, kFn = 1 };

// Entry kinds (byte 0 of an entry).
inline constexpr uint8_t kEntryMouse = 0x01;
inline constexpr uint8_t kEntryKeyboard = 0x02;
inline constexpr uint8_t kEntryConsumer = 0x03;
inline constexpr uint8_t kEntryDevice = 0x05;
inline constexpr uint8_t kEntryMacro = 0x06;
inline constexpr uint8_t kEntryRaw = 0x07;

// The bytes one assignment writes into its entry: only the bytes whose bit is set in `written`
// (bit i for byte i); the others keep what an earlier assignment of the same index left.
struct KeyEntryWrite {
    std::array<uint8_t, kKeyEntryBytes> bytes{};
    uint8_t written = 0;
};

// A modifier usage (224 to 231) becomes its bit 1 << (usage - 224); anything else its low byte.
uint8_t ConvertModifier(int value);
// The consumer usage of an extended function 500 to 517.
std::optional<uint16_t> ExtendedFunctionUsage(int value);
// The key index of a key code: the layout's index when above 0, else the built-in table's, else
// 0.
int KeyIndexOf(int keyvalue, const KeyboardLayout& layout);
// What an assignment writes; nullopt when it writes nothing (kinds 0, 4, 14 and above, and a
// macro that is not in the list). The macro number is the macro's position in `macros`.
std::optional<KeyEntryWrite> EncodeKeyEntry(const KeyAssignment& assignment,
                                            const std::vector<MacroInfo>& macros);

// The layer's table from its assignments in store order. Fn layer: keys of the layout's
// Fn-exclusion set are left out. A key without a place (index 0) and an index whose entry would
// lie beyond the 780 bytes are left out too (a layout file may name any number).
KeyTable BuildKeyTable(KeyLayer layer, const std::vector<KeyAssignment>& assignments,
                       const std::vector<MacroInfo>& macros, const KeyboardLayout& layout);

// Begin (0x18), the layer's key-table command (0x11 or 0x27) announcing nine chunks, the nine
// chunks, end of data (0x02) and finish (0xF0). Every report is sent whatever the earlier ones
// gave; any step that failed fails the layer (the finish's acknowledgement alone does not make
// it whole).
SequenceResult UploadKeyLayer(const DeviceTarget& target, KeyLayer layer, const KeyTable& table);

// The two tables of a key profile, built from the store's assignments and macro list. A failed
// read is an error: nothing is built from it.
struct KeyMapTables {
    KeyTable base{};
    KeyTable fn{};
};
Result<KeyMapTables> ReadKeyMap(ConfigStore& store, int profile, const KeyboardLayout& layout);

// Both layers of a key profile, base first. Everything is read before the first report goes
// out; a failed read sends nothing. Both layers are sent even when the first failed.
Status UploadKeyMap(const DeviceTarget& target, ConfigStore& store, int profile,
                    const KeyboardLayout& layout);

}  // namespace brevant
