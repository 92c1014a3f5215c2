// Streaming an animated custom light to the keyboard the way the keyboard window's worker does
// while the custom light tab is shown: one animation step, one colour frame, a pause of one
// worker cycle, on the given clock.
#pragma once

#include <cstdint>

#include "lighting/custom_light.h"
#include "platform/result.h"
#include "protocol/light_index.h"
#include "protocol/report_frame.h"

namespace brevant {

class Clock;
class ConfigStore;
struct KeyboardLayout;

// The keyboard worker's pause between two cycles.
inline constexpr int kWorkerCycleMs = 30;

// A stored custom light ready to animate.
struct CustomLightAnimation {
    int light_id = 0;
    int speed = 0;
    CustomLightState state;
    LightIndexMap map;
};

// Reads custom light `light_id` of the profile: it must exist (kNotFound); a failed read is an
// error; the layout must have keys.
Result<CustomLightAnimation> LoadCustomLight(ConfigStore& store, const KeyboardLayout& layout,
                                             int profile, int light_id);

struct StreamReport {
    int frames = 0;       // frames begun
    int whole = 0;        // frames the keyboard took whole (closed by end of data)
    int refused = 0;      // frames whose colour stream command was refused
    int cut = 0;          // frames whose chunk run failed or overran its budget, or not closed
    int64_t took_ms = 0;  // from the first frame to the end, on the target's clock
};

// Streams the animation for duration_ms on the target's clock. Frames whose command was refused
// or whose run was cut are counted and not closed. An error when no frame got through whole.
Result<StreamReport> StreamCustomLight(const DeviceTarget& target, CustomLightAnimation& light,
                                       int64_t duration_ms);

}  // namespace brevant
