/*
 * Turns the lighting tabs' edits into store entries. The apply, clear and save operations first
 * change the CustomLightState, then build CustomRgbRecord rows from its keys through Entry, so the
 * returned rows match what the picture shows. The read functions fall back to the default speed or
 * brightness when no row exists.
 */
#include "lighting/light_editing.h"

#include <algorithm>
#include <array>

#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {
namespace {

constexpr std::array<int32_t, 10> kNumberRow = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr std::array<int32_t, 4> kWasd = {26, 4, 22, 7};

CustomRgbRecord Entry(int light_id, const KeyLight& key, int effect, bool colourful,
                      int light_type) {
    CustomRgbRecord r;
    r.customlight_id = light_id;
    r.keycode = key.code;
    r.rgbvalue = static_cast<int>(key.colour);
    r.light_mode = effect;
    r.colortype = colourful ? 1 : 0;
    r.light_type = light_type;
    return r;
}

}  // namespace

std::span<const int32_t> NumberRowCodes() {
    return kNumberRow;
}

std::span<const int32_t> WasdCodes() {
    return kWasd;
}

void SetKeysSelected(CustomLightState& state, std::span<const int32_t> codes, bool selected) {
    for (const int32_t code : codes) state.SetKeySelected(code, selected);
}

bool KeyEffectTakesColour(int effect, bool colourful) {
    return effect == static_cast<int>(KeyEffect::kStatic) ||
           (effect == static_cast<int>(KeyEffect::kBreathing) && !colourful);
}

std::vector<CustomRgbRecord> ApplyToSelectedKeys(CustomLightState& state, int light_id, int effect,
                                                 bool colourful, uint32_t shown_colour) {
    if (effect <= 0 || light_id <= 0) return {};
    // Example: breathing (7) with colourful false takes shown_colour, while starlight (4) or
    // colourful breathing keeps each key's colour; SetSelectedColourful below still sets the flag
    // for those.
    if (KeyEffectTakesColour(effect, colourful)) state.SetSelectedColour(shown_colour, colourful);
    state.SetSelectedEffect(effect);
    state.SetSelectedColourful(colourful);
    return state.SelectedEntries(light_id);
}

std::vector<CustomRgbRecord> ClearSelectedKeys(CustomLightState& state, int light_id) {
    // The keys go off even when light_id is 0 or below; only the returned rows depend on it.
    state.SetSelectedEffect(0);
    if (light_id <= 0) return {};
    std::vector<CustomRgbRecord> entries;
    for (const KeyLight& key : state.keys()) {
        // Each row keeps the key's colour and light type, and records effect 0 with colortype 1.
        if (key.selected) entries.push_back(Entry(light_id, key, 0, true, key.light_type));
    }
    return entries;
}

Result<StoredCustomLight> ReadStoredCustomLight(ConfigStore& store, int light_id) {
    StoredCustomLight light;
    auto speed = store.ReadCustomLightSpeed(light_id);
    if (!speed) return Result<StoredCustomLight>::Fail(speed.status());
    light.speed = speed->value_or(kCustomLightDefaultSpeed);
    auto entries = store.ReadCustomRgbs(light_id);
    if (!entries) return Result<StoredCustomLight>::Fail(entries.status());
    light.entries = std::move(*entries);
    return light;
}

std::vector<CustomRgbRecord> PaintingToSave(CustomLightState& state, int mode_id) {
    if (mode_id <= 0) return {};
    // Only the selected keys' flag changes in the state, yet every row below says static and not
    // colourful, for every key whether selected or not.
    state.SetSelectedColourful(false);
    std::vector<CustomRgbRecord> entries;
    entries.reserve(state.keys().size());
    for (const KeyLight& key : state.keys()) {
        entries.push_back(Entry(mode_id, key, static_cast<int>(KeyEffect::kStatic), false, 0));
    }
    return entries;
}

std::vector<CustomRgbRecord> ClearPainting(CustomLightState& state, int mode_id) {
    state.SetSelectedEffect(0);
    // Colours are zeroed before the rows are built, so each row carries rgbvalue 0.
    state.SetAllColours(0);
    if (mode_id <= 0) return {};
    std::vector<CustomRgbRecord> entries;
    entries.reserve(state.keys().size());
    for (const KeyLight& key : state.keys()) {
        entries.push_back(Entry(mode_id, key, 0, true, key.light_type));
    }
    return entries;
}

Result<StoredLightMode> ReadStoredLightMode(ConfigStore& store, int mode_id) {
    StoredLightMode mode;
    auto brightness = store.ReadCustomLightModeBrightness(mode_id);
    if (!brightness) return Result<StoredLightMode>::Fail(brightness.status());
    mode.brightness = brightness->value_or(kCustomLightDefaultBrightness);
    auto entries = store.ReadCustomModeRgbs(mode_id);
    if (!entries) return Result<StoredLightMode>::Fail(entries.status());
    mode.entries = std::move(*entries);
    return mode;
}

ChannelText ReadChannelText(std::u16string_view text) {
    const std::optional<int> read = LeadingNumber(text);
    if (!read) return {0, false};
    // Example: a read of 300 gives 255 with rewrite set, a read of 12 gives 12 without it, and
    // text with no leading number gives 0 without rewrite.
    const int clamped = std::clamp(*read, 0, 255);
    return {clamped, clamped != *read};
}

std::u16string CustomLightDisplayName(const std::u16string& stored, int language,
                                      const std::u16string& default_name) {
    // The names are matched exactly, so other spellings, and every other language number, keep the
    // stored name.
    if (language == 1033 && stored == u"新配置方案") return default_name;
    if (language == 2052 &&
        (stored == u"New configuration" || stored == u"New configuration scheme" ||
         stored == u"New Configuration" || stored == u"New Configuration Scheme")) {
        return default_name;
    }
    return stored;
}

}  // namespace brevant
