/*
 * Reads KeyboardLayout.xml into a KeyboardLayout through one routine, Read. Its full flag chooses
 * between the complete load and the lighter reload of the keys. At each level of the descent
 * (root, keyboard element, KeyItems), a step that fails returns what has been read so far, so a
 * file without KeyItems still gives the width and height. KeyIndex and LightIndex look up the maps
 * that only the full read fills.
 */
#include "files/keyboard_layout.h"

#include <cstdint>

#include "files/number_text.h"
#include "files/xml_document.h"

namespace brevant {
namespace {

// The sum is taken in 64 bits and then clamped. For example, a left of 2147483000 plus a width of
// 1000 gives INT32_MAX instead of overflowing.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

KeyboardLayout Read(const std::string& path, bool full) {
    KeyboardLayout layout;
    XmlDocument doc;
    if (!doc.LoadFile(path) || !doc.Parse() || !doc.FindElement(u"KeyboardLayout")) return layout;
    doc.EnterElement();
    if (!doc.FindElement(u"")) return layout;  // the keyboard: first child, any name
    layout.has_keyboard = true;
    layout.width = ParseDecimalText(doc.GetAttribute(u"width"));
    layout.height = ParseDecimalText(doc.GetAttribute(u"height"));
    if (full) {
        layout.type = ParseDecimalText(doc.GetAttribute(u"type"));
        layout.image = doc.GetAttribute(u"image");
    }
    // KeyItems is searched for among the keyboard element's children.
    doc.EnterElement();
    if (!doc.FindElement(u"KeyItems")) return layout;
    doc.EnterElement();
    while (doc.FindElement(u"key")) {
        LayoutKey key;
        // The code is read with ParseHexPrefix, while every other number here is read as decimal.
        key.code = ParseHexPrefix(doc.GetAttribute(u"code"));
        if (full) {
            key.key_index = ParseDecimalText(doc.GetAttribute(u"key_index"));
            key.light_index = ParseDecimalText(doc.GetAttribute(u"light_index"));
            // A key with either index at 0 or below stays in keys but is left out of both maps, so
            // KeyIndex and LightIndex give 0 for it.
            if (key.key_index > 0 && key.light_index > 0) {
                layout.key_index_map[key.code] = key.key_index;
                layout.light_index_map[key.code] = key.light_index;
            }
            key.fn_layer_disabled = doc.GetAttribute(u"fnlayer_disable") == u"1";
            if (key.fn_layer_disabled) layout.fn_exclusion.insert(key.code);
        }
        key.name = doc.GetAttribute(u"name");
        key.desc = doc.GetAttribute(u"desc");
        key.rect.left = ParseDecimalText(doc.GetAttribute(u"rect_left"));
        key.rect.top = ParseDecimalText(doc.GetAttribute(u"rect_top"));
        // right and bottom are left plus width and top plus height, clamped to the int32_t range.
        key.rect.right =
            SaturatingAdd(key.rect.left, ParseDecimalText(doc.GetAttribute(u"rect_width")));
        key.rect.bottom =
            SaturatingAdd(key.rect.top, ParseDecimalText(doc.GetAttribute(u"rect_height")));
        key.icon = doc.GetAttribute(u"icon");
        layout.keys.push_back(std::move(key));
    }
    return layout;
}

}  // namespace

int32_t KeyboardLayout::KeyIndex(int32_t code) const {
    const auto it = key_index_map.find(code);
    return it == key_index_map.end() ? 0 : it->second;
}

int32_t KeyboardLayout::LightIndex(int32_t code) const {
    const auto it = light_index_map.find(code);
    return it == light_index_map.end() ? 0 : it->second;
}

std::string KeyboardLayoutPath(const std::string& programFolder) {
    return programFolder + kKeyboardLayoutFileName;
}

KeyboardLayout LoadKeyboardLayout(const std::string& path) {
    return Read(path, true);
}

KeyboardLayout ReloadLayoutKeys(const std::string& path) {
    return Read(path, false);
}

}  // namespace brevant
