// The keyboard layout file "KeyboardLayout.xml": the picture of the keyboard, every key's place
// and label, and each key's position in the keyboard's key table and LED table.
//
// Root "KeyboardLayout"; its first child element (whatever its name) is the keyboard with
// width, height, type and image; inside it "KeyItems" holds one "key" element per key.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brevant {

inline constexpr char kKeyboardLayoutFileName[] = "KeyboardLayout.xml";

// A key's rectangle in the keyboard's coordinate space, right and bottom exclusive.
struct KeyRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const KeyRect&) const = default;
};

// One key as the keyboard pictures receive it, plus the indices read with it.
struct LayoutKey {
    std::u16string name;  // label drawn on the key
    std::u16string desc;
    int32_t code = 0;  // HID keyboard usage
    KeyRect rect;
    std::u16string icon;
    int32_t key_index = 0;
    int32_t light_index = 0;
    bool fn_layer_disabled = false;
};

struct KeyboardLayout {
    // The keyboard element was found (the file read, parsed and had a first child).
    bool has_keyboard = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;
    std::u16string image;
    std::vector<LayoutKey> keys;  // file (drawing) order, every key including unindexed ones

    // Key code -> key_index and key code -> light_index: only keys with both indices above 0;
    // a later key with the same code replaces the earlier entries.
    std::map<int32_t, int32_t> key_index_map;
    std::map<int32_t, int32_t> light_index_map;
    // Key codes whose fnlayer_disable is exactly "1".
    std::set<int32_t> fn_exclusion;

    // 0 when the map has no entry for the code.
    int32_t KeyIndex(int32_t code) const;
    int32_t LightIndex(int32_t code) const;
    bool FnExcluded(int32_t code) const { return fn_exclusion.count(code) != 0; }
};

// "<program folder>KeyboardLayout.xml" (the folder text ends with '/').
std::string KeyboardLayoutPath(const std::string& programFolder);

// Reads everything. A missing or malformed file, or one without the root "KeyboardLayout",
// gives an empty layout (no keys, empty tables).
KeyboardLayout LoadKeyboardLayout(const std::string& path);

// Reads only what the custom key picture needs again: width, height and the keys' name, desc,
// code, rectangle and icon. Image, type, indices and the tables are left empty.
KeyboardLayout ReloadLayoutKeys(const std::string& path);

}  // namespace brevant
