// The keyboard window's maintenance actions on the store: resetting the shown key profile and
// its preset effects' brightness and speed.
#pragma once

#include "platform/result.h"

namespace brevant {

class ConfigStore;

// The preset effects a profile reset touches (1 to 19; 20 keeps its values) and what they get.
inline constexpr int kResetFirstMode = 1;
inline constexpr int kResetLastMode = 19;
inline constexpr int kResetBrightness = 15;
inline constexpr int kResetSpeed = 10;

// Every key of the key profile back to its own function (both layers) and the brightness and
// speed of preset effects 1 to 19 of the configuration profile reset; one transaction, so a
// failure changes nothing.
Status ResetProfile(ConfigStore& store, int key_profile, int config_profile);

}  // namespace brevant
