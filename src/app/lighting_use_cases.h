// What the keyboard window does with the lighting: the preset effects, the custom lights, the
// light modes and the music layers, for every front end alike. Each change is stored first and
// queues what the keyboard must be sent only when the store took it; the idle jobs' reads and
// streams of the lighting tabs.
#pragma once

#include <vector>

#include "app/keyboard_state.h"
#include "platform/result.h"
#include "protocol/light_mode.h"

namespace brevant {

// Worker: the colours the keyboard's LEDs show now, for every key of the layout.
Result<std::vector<KeyColour>> ReadBackLayoutColours(const KeyboardState& state);

}  // namespace brevant
