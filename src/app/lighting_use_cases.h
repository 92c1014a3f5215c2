// What the keyboard window does with the lighting, for every front end alike: the preset
// effects, the sleep light, the custom lights (animated and streamed) and the light modes
// (paintings the keyboard keeps). Each change is stored first and queues what the keyboard must
// be sent only when the store took it; nothing is queued when the store refused. The idle jobs'
// read-back and frames are here too.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/keyboard_state.h"
#include "keys/profile_names.h"
#include "lighting/custom_light.h"
#include "lighting/light_editing.h"
#include "lighting/preset_effects.h"
#include "platform/result.h"
#include "protocol/colour_frame.h"
#include "protocol/light_mode.h"
#include "protocol/send_sequence.h"
#include "store/config_records.h"

namespace brevant {

// ---- preset effects ----

// The name a custom light, light painting or music layer is listed with: a default name of
// another language shows as this language's, exactly (CustomLightDisplayName) or numbered
// ("New Configuration 1"), as after a language change (TranslatedDefaultName).
std::u16string ListedLightName(const std::u16string& stored, int language,
                               const std::u16string& default_name, NamedList list);

// The effect becomes the selected one with its settings as stored; its send is queued. Returns
// the effect's row as stored.
Result<LightModeRecord> ChoosePresetEffect(KeyboardState& state, int effect);
// A change of the effect's settings (checked against what the effect offers), stored; its send
// is queued. Returns the effect's row as stored.
Result<LightModeRecord> ChangePresetEffect(KeyboardState& state, int effect,
                                           const PresetChange& change);
// The selected effect as stored (it may be one the effect list has no row for).
Result<int> ReadSelectedPresetEffect(const KeyboardState& state);
// An effect's settings as stored, storing nothing; a missing row reads as all zeros.
Result<LightModeRecord> ReadPresetEffect(const KeyboardState& state, int effect);

// ---- the sleep light ----

// The stored sleep light: 0 (never) to 3; anything else stored reads as 0. (A change is
// SetSleepLight, with the other options.)
Result<int> ReadSleepLight(const KeyboardState& state);

// ---- custom lights ----

Result<std::vector<CustomLightInfo>> ReadCustomLights(const KeyboardState& state);
// A light's speed (15 when it has no row) and its key entries.
Result<StoredCustomLight> ReadCustomLight(const KeyboardState& state, int light_id);
// A new light with this name; returns its id.
Result<int> AddCustomLight(KeyboardState& state, const std::u16string& name);
Status RemoveCustomLight(KeyboardState& state, int light_id);
Status RenameCustomLight(KeyboardState& state, int light_id, const std::u16string& name);
// Key entries of a light, as the apply and clear buttons make them.
Status StoreCustomLightKeys(KeyboardState& state, const std::vector<CustomRgbRecord>& entries);
Status SetCustomLightSpeed(KeyboardState& state, int light_id, int speed);
// Worker: one colour frame of the keys to the keyboard, placed by the layout's light indices.
SequenceResult SendCustomLightKeys(const KeyboardState& state, std::span<const FrameKey> keys,
                                   ColourFrame& frame);

// ---- light modes ----

Result<std::vector<CustomLightInfo>> ReadLightModes(const KeyboardState& state);
// The profile's current mode (0 for none).
Result<int> ReadCurrentLightMode(const KeyboardState& state);
Result<StoredLightMode> ReadLightMode(const KeyboardState& state, int mode_id);
// A new mode with this name; returns its id. (It is made current by ChooseLightMode.)
Result<int> AddLightMode(KeyboardState& state, const std::u16string& name);
// The current mode stays as stored: a deleted current one is sent as a dark map.
Status RemoveLightMode(KeyboardState& state, int mode_id);
Status RenameLightMode(KeyboardState& state, int mode_id, const std::u16string& name);
// The mode becomes the current one, whatever was current before; its send is queued.
Status ChooseLightMode(KeyboardState& state, int mode_id);
// The mode's painting is replaced by these entries; its send is queued.
Status SaveLightModePainting(KeyboardState& state, int mode_id,
                             const std::vector<CustomRgbRecord>& entries);
// Shown on the picture only: the keyboard shows its map at full brightness. Nothing is sent.
Status SetLightModeBrightness(KeyboardState& state, int mode_id, int brightness);

// ---- the light tab's picture ----

// Worker: the colours the keyboard's LEDs show now, for every key of the layout.
Result<std::vector<KeyColour>> ReadBackLayoutColours(const KeyboardState& state);

}  // namespace brevant
