// The keyboard's built-in position tables, used when the layout file gives no index for a key:
// the key-table index of each key code and the LED (light) index of each key code.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

struct KeyCodeIndex {
    uint16_t code;
    uint16_t index;
};

// Key code (HID keyboard usage) -> position in the 576-byte key table. 91 rows.
extern const std::array<KeyCodeIndex, 91> kBuiltInKeyIndexTable;
// Key code -> light index in the colour images.
extern const std::array<KeyCodeIndex, 111> kLightIndexTable;

// 0 for a code the table does not list.
int BuiltInKeyIndex(int keyCode);
int LightIndexTable(int keyCode);

}  // namespace brevant
