// The rules of the lighting tabs that are not drawing: which entries the apply, clear and save
// operations store, the speed slider's scale, reading a stored light or painting back, the colour
// boxes' clamping and the names lights are shown with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lighting/custom_light.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// ---- key selection shortcuts ----

// The number row (codes 30 to 39) and W, A, S, D.
std::span<const int32_t> NumberRowCodes();
std::span<const int32_t> WasdCodes();
void SetKeysSelected(CustomLightState& state, std::span<const int32_t> codes, bool selected);

// ---- custom lights (animated, streamed) ----

// Whether a key effect is given a colour by the colour chooser: static always, breathing when it
// does not breathe through the colours; the other effects play their own colours.
bool KeyEffectTakesColour(int effect, bool colourful);

// The selected keys take the effect and the colourful flag, and, when the effect takes a colour,
// `shown_colour` (the colour the chooser shows, so that what is seen is what is applied); their
// entries for light `light_id` are returned for storing. Nothing changes and nothing is returned
// when effect or light_id is not above 0.
std::vector<CustomRgbRecord> ApplyToSelectedKeys(CustomLightState& state, int light_id, int effect,
                                                 bool colourful, uint32_t shown_colour);
// The selected keys go off; their entries (effect 0, colourful) are returned for storing.
// Nothing is returned when light_id is not above 0.
std::vector<CustomRgbRecord> ClearSelectedKeys(CustomLightState& state, int light_id);

// The speed slider shows three times the stored speed; the stored speed is the slider position
// divided by three.
constexpr int SpeedSliderPosition(int speed) {
    return speed * 3;
}
constexpr int SpeedFromSlider(int position) {
    return position / 3;
}
inline constexpr int kSpeedSliderMaximum = 45;

// A stored custom light: its speed (15 when the light has no row) and its key entries. A failed
// read is an error.
struct StoredCustomLight {
    int speed = 15;
    std::vector<CustomRgbRecord> entries;
};
Result<StoredCustomLight> ReadStoredCustomLight(ConfigStore& store, int light_id);

// ---- custom light modes (painted, stored in the keyboard) ----

// Save: the selected keys lose the colourful flag; every key is returned as painted (effect 1,
// not colourful, light type 0) with its colour. Clear: the selected keys go off and every key
// turns black; every key is returned with effect 0, colourful, its light type. Nothing is
// returned when mode_id is not above 0 (clear still turns the picture black).
std::vector<CustomRgbRecord> PaintingToSave(CustomLightState& state, int mode_id);
std::vector<CustomRgbRecord> ClearPainting(CustomLightState& state, int mode_id);

// A stored custom light mode: its brightness (15 when the mode has no row) and its key entries.
struct StoredLightMode {
    int brightness = 15;
    std::vector<CustomRgbRecord> entries;
};
Result<StoredLightMode> ReadStoredLightMode(ConfigStore& store, int mode_id);

// ---- the colour boxes ----

// A colour box's text read as a channel: not a number counts as 0, the value is clamped to 0 to
// 255; `rewrite` tells the box to show `value` because it showed something else.
struct ChannelText {
    int value = 0;
    bool rewrite = false;
};
ChannelText ReadChannelText(std::u16string_view text);

// ---- names ----

// The name a custom light or custom light mode is listed with: in English a light named with the
// Chinese default name, and in Simplified Chinese one named with an English default name, shows
// default_name. The stored name does not change.
std::u16string CustomLightDisplayName(const std::u16string& stored, int language,
                                      const std::u16string& default_name);

}  // namespace brevant
