/*
 * Loads a stored custom light into an animation and streams it. LoadCustomLight checks that the
 * light belongs to the profile, reads its speed and entries, and builds both the key state and the
 * light index map from one layout. StreamCustomLight repeats step, send, sleep on the target's
 * clock, counting each frame by how it ended.
 */
#include "lighting/custom_light_stream.h"

#include <algorithm>

#include "files/keyboard_layout.h"
#include "platform/clock.h"
#include "protocol/colour_frame.h"
#include "store/config_store.h"

namespace brevant {

Result<CustomLightAnimation> LoadCustomLight(ConfigStore& store, const KeyboardLayout& layout,
                                             int profile, int light_id) {
    using R = Result<CustomLightAnimation>;
    const auto lights = store.ReadCustomLights(profile);
    if (!lights) return R::Fail(lights.status());
    if (std::none_of(lights->begin(), lights->end(),
                     [&](const CustomLightInfo& l) { return l.id == light_id; })) {
        return R::Fail(ErrorCode::kNotFound,
                       "there is no custom light " + std::to_string(light_id));
    }
    const auto speed = store.ReadCustomLightSpeed(light_id);
    if (!speed) return R::Fail(speed.status());
    const auto entries = store.ReadCustomRgbs(light_id);
    if (!entries) return R::Fail(entries.status());
    if (layout.keys.empty()) return R::Fail("the keyboard layout file has no keys");

    CustomLightAnimation light;
    light.light_id = light_id;
    // A light with no speed row plays at kCustomLightDefaultSpeed; Load then clamps the speed to
    // 0..15.
    light.speed = speed->value_or(kCustomLightDefaultSpeed);
    light.state = CustomLightState(layout);
    light.state.Load(*entries, light.speed);
    light.map = LightIndexMap::FromLayout(layout);
    return light;
}

Result<StreamReport> StreamCustomLight(const DeviceTarget& target, CustomLightAnimation& light,
                                       int64_t duration_ms) {
    StreamReport report;
    Clock& clock = ClockOr(target.clock);
    const int64_t start = clock.NowMs();
    ColourFrame frame{};
    // Elapsed time is checked before each frame, so a duration of 0 or less sends nothing and ends
    // in the error below. If sending takes no clock time, 100 ms gives frames at 0, 30, 60 and 90.
    while (clock.NowMs() - start < duration_ms) {
        light.state.Step();
        const SequenceResult sent =
            SendCustomLightFrame(target, light.state.frame_keys(), light.map, frame);
        ++report.frames;
        if (sent.ok()) {
            ++report.whole;
        } else if (sent.failed_step() == &sent.steps().front()) {
            ++report.refused;
        } else {
            ++report.cut;
        }
        clock.SleepMs(kWorkerCycleMs);
    }
    report.took_ms = clock.NowMs() - start;
    if (report.whole == 0) {
        return Result<StreamReport>::Fail(
            ErrorCode::kRefused, "no frame reached the keyboard whole (" +
                                     std::to_string(report.frames) +
                                     " sent: " + std::to_string(report.refused) + " refused, " +
                                     std::to_string(report.cut) + " cut short)");
    }
    return report;
}

}  // namespace brevant
