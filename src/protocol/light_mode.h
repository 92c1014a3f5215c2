// The keyboard's own lighting effects: the light-mode record packet that selects an effect with
// its colour, brightness, speed and direction, the record that switches the keyboard to its
// stored per-key colour map, the write that sends a record, and the read-back of the colours the
// keyboard's LEDs show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.h"
#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;
class LightIndexMap;

inline constexpr int kLightsOffEffect = 0;
inline constexpr int kFirstPresetEffect = 1;
inline constexpr int kLastPresetEffect = 19;
// Not offered as an effect: its stored row gives the colour, colour type and direction sent
// with the switch to the per-key colour map.
inline constexpr int kColourMapEffect = 20;
inline constexpr uint8_t kColourMapRecordEffect = 0x80;
inline constexpr int kMaxLightLevel = 15;  // brightness and speed, 0 to 15

// Directions (byte5 of a light-mode row).
inline constexpr int kDirectionLeft = 0;
inline constexpr int kDirectionRight = 1;
inline constexpr int kDirectionUp = 2;
inline constexpr int kDirectionDown = 3;

// The settings an effect offers on the light tab. The record always carries every field.
struct PresetEffectSettings {
    bool brightness = false;
    bool speed = false;
    bool colour = false;         // the colour and the colourful switch
    uint8_t direction_mask = 0;  // bit d for each direction d offered
};
// Effects 0 to 19; effect 0 offers nothing.
PresetEffectSettings PresetEffectOffers(int effect);

// Byte offsets of the light-mode record packet.
inline constexpr size_t kRecordEffectByte = 0;
inline constexpr size_t kRecordRedByte = 1;
inline constexpr size_t kRecordGreenByte = 2;
inline constexpr size_t kRecordBlueByte = 3;
inline constexpr size_t kRecordColourTypeByte = 8;
inline constexpr size_t kRecordBrightnessByte = 9;
inline constexpr size_t kRecordSpeedByte = 10;
inline constexpr size_t kRecordDirectionByte = 11;
inline constexpr size_t kRecordMarkerByte = 14;  // AA 55 at 14 and 15

// The data packet that sets effect `effect` with the row's settings: brightness and speed are
// sent plus one (1 to 16). Effect 0 (lights off) has no row and is sent with every setting 0.
// Brightness and speed above 15 (a damaged row) are sent as 16.
Packet BuildLightModePacket(int effect, const LightModeRecord& row);
// The record that switches the keyboard to its per-key colour map: effect 0x80 with the colour,
// colour type and direction of the effect-20 row, brightness and speed 0x0F.
Packet BuildColourMapSwitchPacket(const LightModeRecord& effect20);

// Begin (0x18), light-mode record (0x13, one data packet), the packet without waiting for an
// answer, end of data (0x02), finish (0xF0). Every report is sent whatever the earlier ones gave.
SequenceResult SendLightModeRecord(const DeviceTarget& target, const Packet& record);

// The stored settings of (profile, effect), all zero when there is no row (effect 0). A failed
// read is an error.
Result<LightModeRecord> ReadLightMode(ConfigStore& store, int profile, int effect);
// Sends effect `effect` with its stored settings; nothing is sent when the read fails.
Status ApplyPresetMode(const DeviceTarget& target, ConfigStore& store, int profile, int effect);

// ---- LED read-back ----

inline constexpr size_t kLedImageBytes = 576;  // nine 64-byte blocks
inline constexpr size_t kLedImageBlocks = 9;
using LedImage = std::array<uint8_t, kLedImageBytes>;

// A key's colour as 0x00BBGGRR.
struct KeyColour {
    int32_t code = 0;
    uint32_t colour = 0;
    bool operator==(const KeyColour&) const = default;
};

// The colour of every listed key with a light index i whose entry lies in the image:
// image[4i + 1] red, [4i + 2] green, [4i + 3] blue. Keys without a light index, or whose entry
// would lie beyond the image, are left out. Key order is kept.
std::vector<KeyColour> DecodeKeyColours(const LedImage& image, std::span<const int32_t> codes,
                                        const LightIndexMap& map);

// Read light data (0xF5, nine blocks) with SendAndReadBack; when all nine blocks arrived and the
// answer is no refusal (the command echoed with status 0xFF), end of data (0x02). A failed or
// refused read is an error, and then nothing more is sent; `end` is the end of data's outcome.
struct LedReadBack {
    LedImage image{};
    Status end = Status::Ok();
};
Result<LedReadBack> ReadLedImage(const DeviceTarget& target);
// True when an answer to the read of the light data is the keyboard refusing it.
bool IsRefusedLedAnswer(const LedImage& image);

// ReadLedImage decoded for the keys; an error when the read failed or was refused, or the end
// of data that closes it was not taken.
Result<std::vector<KeyColour>> ReadBackKeyColours(const DeviceTarget& target,
                                                  std::span<const int32_t> codes,
                                                  const LightIndexMap& map);

}  // namespace brevant
