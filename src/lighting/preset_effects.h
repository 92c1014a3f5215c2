// Changing a preset lighting effect as a user asks for it: only the settings the effect offers,
// in their ranges, stored in the effect's row, and the effect made the selected one.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// What to change; a setting left out keeps its stored value.
struct PresetChange {
    std::optional<uint32_t> colour;  // 0x00BBGGRR
    std::optional<bool> colourful;
    std::optional<int> brightness;  // 0 to 15
    std::optional<int> speed;       // 0 to 15
    std::optional<int> direction;   // one the effect offers
};

// Checks the change against the settings effect `effect` offers (0 to 19) and their ranges
// (kInvalidArgument) and returns `record` with it applied; stores nothing. For a change sent to
// the keyboard without being kept.
Result<LightModeRecord> ChangedPresetRecord(int effect, LightModeRecord record,
                                            const PresetChange& change);

// Checks the change against the settings effect `effect` offers (0 to 19; 0 is lights off and
// offers none) and their ranges (kInvalidArgument, nothing stored), stores it in the effect's
// row, and selects the effect (effect 0: no row is selected). Returns the effect's row as
// stored (all zero for effect 0).
Result<LightModeRecord> StorePresetEffect(ConfigStore& store, int profile, int effect,
                                          const PresetChange& change);

// The selected effect of a profile with its stored settings.
struct SelectedPreset {
    int effect = 0;
    LightModeRecord settings;
};
Result<SelectedPreset> ReadSelectedPreset(ConfigStore& store, int profile);

// "left", "right", "up", "down"; "unknown" for anything else.
const char* DirectionName(int direction);

}  // namespace brevant
