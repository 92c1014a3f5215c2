// Which LED belongs to which key: the light index of a key code, as the colour images (the
// streamed colour frame, the stored per-key colour map and the LED read-back) address the LEDs.
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace brevant {

struct KeyboardLayout;

class LightIndexMap {
  public:
    // No layout: every code goes through the built-in LightIndexTable.
    LightIndexMap() = default;

    // The light index of every layout key whose light_index is above 0, whatever its key_index
    // says (a key without a place in the key table, such as a keypad key, still has an LED and
    // lights). A later key with the same code replaces the earlier one. Only when no key of the
    // layout carries a light index does the map fall back to LightIndexTable.
    static LightIndexMap FromLayout(const KeyboardLayout& layout);

    // The key's light index; 0 when it has none. From the built-in table, unlisted codes give 0.
    int Of(int32_t code) const;
    // Whether a key of this code is written into the colour images. With the layout's indices a
    // code the layout gives no light index is skipped; with the built-in table every key is
    // written (an unlisted code with index 0).
    bool Lists(int32_t code) const;
    bool uses_built_in_table() const { return built_in_; }

  private:
    bool built_in_ = true;
    // Codes 0 to 255 (the HID keyboard usages a layout uses) directly, others in the map.
    std::array<int32_t, 256> small_{};
    std::map<int32_t, int32_t> large_;
};

}  // namespace brevant
