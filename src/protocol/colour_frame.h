// The streamed per-key colour frame of an animated custom light: one 4-byte entry (light index,
// red, green, blue) per key in key order, sent as eight chunks after a per-key colour stream
// command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"

namespace brevant {

class LightIndexMap;

inline constexpr size_t kColourFrameBytes = 600;
inline constexpr size_t kColourFrameEntries = 150;    // room in the buffer
inline constexpr size_t kColourFrameSentBytes = 512;  // the first 128 entries
inline constexpr size_t kColourFrameChunks = 8;
// The count given to SendReportChunks: eight chunks (floor(580 / 64) - 1).
inline constexpr size_t kColourFrameRunCount = 580;
using ColourFrame = std::array<uint8_t, kColourFrameBytes>;

// Key effect numbers with a meaning for the frame.
inline constexpr int kKeyEffectOff = 0;
inline constexpr int kKeyEffectBreathing = 7;
// Any other effect shows its colour as it is; this one is used for colours given from outside.
inline constexpr int kKeyEffectSteady = 1;

// One key as the frame shows it at this animation step.
struct FrameKey {
    int32_t code = 0;
    uint32_t colour = 0;  // 0x00BBGGRR
    int32_t effect = 0;
    int32_t level = 0;  // 0 to 255; scales the colour of effect 7
};

// What the key's LED shows (0x00BBGGRR): black for effect 0, the colour scaled by level / 256
// for effect 7 (each channel channel * level / 256), the colour itself for every other effect.
uint32_t ShownColour(const FrameKey& key);

// Clears the frame and writes one entry per key the map lists, in key order: the light index,
// then ShownColour's red, green and blue. A light index that does not fit the entry's byte is
// skipped; keys after the 150th entry are not written. Returns the number of entries written.
size_t BuildColourFrame(std::span<const FrameKey> keys, const LightIndexMap& map,
                        ColourFrame& frame);

// Per-key colour stream (0x20, eight chunks); only when it was acknowledged is the frame built
// into `frame` and its first 512 bytes sent with SendReportChunks; only when every chunk went
// out within the budget is end of data (0x02) sent. The steps that were not sent are not in the
// result; its failed step tells a refused command from a run over its budget.
SequenceResult SendCustomLightFrame(const DeviceTarget& target, std::span<const FrameKey> keys,
                                    const LightIndexMap& map, ColourFrame& frame);

}  // namespace brevant
