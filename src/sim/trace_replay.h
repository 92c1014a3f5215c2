// Feeding a HID trace (the BREVANT_HID_TRACE format) into a simulated keyboard: every report that
// was sent reaches the keyboard again, so it decodes what the traced program wrote, whether the
// trace came from the simulated keyboard or a real one.
#pragma once

#include <string_view>

#include "sim/simulated_keyboard.h"

namespace brevant::sim {

// Sends every "send" line of the trace to the keyboard in order; a command whose traced answer
// refused it (status 0xFF) is refused by the keyboard as well. Returns the number of reports
// replayed; lines of another kind or that do not read as a trace line are skipped.
int ReplayTraceSends(SimulatedKeyboard& keyboard, std::string_view trace);

}  // namespace brevant::sim
