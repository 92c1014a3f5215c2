#include "protocol/colour_frame.h"

#include "protocol/light_index.h"

namespace brevant {
namespace {

uint32_t ScaleChannel(uint32_t colour, int shift, int32_t level) {
    const uint32_t channel = (colour >> shift) & 0xFF;
    return ((channel * static_cast<uint32_t>(level)) / 256) << shift;
}

}  // namespace

uint32_t ShownColour(const FrameKey& key) {
    if (key.effect == kKeyEffectOff) return 0;
    if (key.effect == kKeyEffectBreathing) {
        const int32_t level = key.level < 0 ? 0 : (key.level > 255 ? 255 : key.level);
        return ScaleChannel(key.colour, 0, level) | ScaleChannel(key.colour, 8, level) |
               ScaleChannel(key.colour, 16, level);
    }
    return key.colour & 0xFFFFFF;
}

size_t BuildColourFrame(std::span<const FrameKey> keys, const LightIndexMap& map,
                        ColourFrame& frame) {
    frame.fill(0);
    size_t entries = 0;
    for (const FrameKey& key : keys) {
        if (entries == kColourFrameEntries) break;
        if (!map.Lists(key.code)) continue;
        const int index = map.Of(key.code);
        if (index < 0 || index > 0xFF) continue;
        const uint32_t colour = ShownColour(key);
        uint8_t* entry = frame.data() + entries * 4;
        entry[0] = static_cast<uint8_t>(index);
        entry[1] = static_cast<uint8_t>(colour);
        entry[2] = static_cast<uint8_t>(colour >> 8);
        entry[3] = static_cast<uint8_t>(colour >> 16);
        ++entries;
    }
    return entries;
}

SequenceResult SendCustomLightFrame(const DeviceTarget& target, std::span<const FrameKey> keys,
                                    const LightIndexMap& map, ColourFrame& frame) {
    SendSequence send(target, "colour frame");
    if (!send.Command(Command::kColourStream, 0, static_cast<uint8_t>(kColourFrameChunks))) {
        return send.Take();
    }
    BuildColourFrame(keys, map, frame);
    if (send.BudgetedChunks("frame, " + std::to_string(kColourFrameChunks) + " chunks",
                            frame.data(), kColourFrameRunCount)) {
        send.Command(Command::kEndOfData);
    }
    return send.Take();
}

}  // namespace brevant
