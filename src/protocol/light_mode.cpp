/*
 * Builds and sends the keyboard's lighting records and reads back the colours its LEDs show.
 * BuildLightModePacket builds a light-mode packet from a stored row, and
 * BuildColourMapSwitchPacket builds one from the effect-20 row. SendLightModeRecord sends either
 * as one begin, record, data, end, finish sequence, and ApplyPresetMode chains the store read, the
 * build and the send. The read-back sends the read-light-data command, checks the answer for a
 * refusal and closes with end of data. DecodeKeyColours then takes each key's colour from the
 * 576-byte image by its light index.
 */
#include "protocol/light_mode.h"

#include <algorithm>

#include "protocol/light_index.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Bit d of a direction mask: kDirectionUp (2) gives 0x04.
constexpr uint8_t Bit(int direction) {
    return static_cast<uint8_t>(1u << direction);
}

// Stored levels 0 to 15 go out as 1 to 16. Higher values are clamped first, so 40 is sent as 16.
uint8_t LevelByte(uint8_t stored) {
    return static_cast<uint8_t>(std::min<int>(stored, kMaxLightLevel) + 1);
}

void PutMarker(Packet& packet) {
    packet[kRecordMarkerByte] = kDataMarkerLow;
    packet[kRecordMarkerByte + 1] = kDataMarkerHigh;
}

}  // namespace

// Fields are brightness, speed, colour and direction mask. Effect 1 offers no speed, and 6 and 8
// offer no colour. Effect 10 offers up and down (mask 0x0C), while 11, 16 and 18 offer right and
// left (mask 0x03). Effects outside 1 to 19, 0 included, offer nothing.
PresetEffectSettings PresetEffectOffers(int effect) {
    switch (effect) {
        case 1:
            return {true, false, true, 0};
        case 6:
        case 8:
            return {true, true, false, 0};
        case 10:
            return {true, true, true,
                    static_cast<uint8_t>(Bit(kDirectionUp) | Bit(kDirectionDown))};
        case 11:
        case 16:
        case 18:
            return {true, true, true,
                    static_cast<uint8_t>(Bit(kDirectionRight) | Bit(kDirectionLeft))};
        default:
            if (effect >= kFirstPresetEffect && effect <= kLastPresetEffect) {
                return {true, true, true, 0};
            }
            return {};
    }
}

Packet BuildLightModePacket(int effect, const LightModeRecord& row) {
    const LightModeRecord off{};
    // Effect 0 ignores the passed row and sends zero settings. Its brightness and speed bytes
    // still go out as 1, because LevelByte adds one.
    const LightModeRecord& r = effect == kLightsOffEffect ? off : row;
    Packet packet{};
    packet[kRecordEffectByte] = static_cast<uint8_t>(effect);
    packet[kRecordRedByte] = r.red();
    packet[kRecordGreenByte] = r.green();
    packet[kRecordBlueByte] = r.blue();
    packet[kRecordColourTypeByte] = r.colortype;
    packet[kRecordBrightnessByte] = LevelByte(r.brightness());
    packet[kRecordSpeedByte] = LevelByte(r.speed());
    packet[kRecordDirectionByte] = r.direction();
    PutMarker(packet);
    return packet;
}

Packet BuildColourMapSwitchPacket(const LightModeRecord& effect20) {
    Packet packet{};
    packet[kRecordEffectByte] = kColourMapRecordEffect;
    packet[kRecordRedByte] = effect20.red();
    packet[kRecordGreenByte] = effect20.green();
    packet[kRecordBlueByte] = effect20.blue();
    packet[kRecordColourTypeByte] = effect20.colortype;
    // Brightness and speed are fixed at 0x0F and do not pass through LevelByte, unlike in a preset
    // record.
    packet[kRecordBrightnessByte] = 0x0F;
    packet[kRecordSpeedByte] = 0x0F;
    packet[kRecordDirectionByte] = effect20.direction();
    PutMarker(packet);
    return packet;
}

SequenceResult SendLightModeRecord(const DeviceTarget& target, const Packet& record) {
    SendSequence send(target, "light-mode write");
    send.Command(Command::kBegin);
    send.Command(Command::kLightModeRecord, 0, 1);
    send.Data(record);
    send.Command(Command::kEndOfData);
    send.Command(Command::kFinish);
    return send.Take();
}

Result<LightModeRecord> ReadLightMode(ConfigStore& store, int profile, int effect) {
    // Effect 0 never reads the store. A read that succeeds with no row gives all-zero settings,
    // while a failed read is passed on.
    if (effect == kLightsOffEffect) return LightModeRecord{};
    const auto row = store.ReadLightMode(profile, effect);
    if (!row) return Result<LightModeRecord>::Fail(row.status());
    return row->value_or(LightModeRecord{});
}

Status ApplyPresetMode(const DeviceTarget& target, ConfigStore& store, int profile, int effect) {
    const auto row = ReadLightMode(store, profile, effect);
    if (!row) return row.status().WithContext("nothing was sent");
    return SendLightModeRecord(target, BuildLightModePacket(effect, *row)).status();
}

// Example: light index 5 reads image bytes 21, 22 and 23 as red, green and blue, giving
// 0x00BBGGRR; byte 20 is not used.
std::vector<KeyColour> DecodeKeyColours(const LedImage& image, std::span<const int32_t> codes,
                                        const LightIndexMap& map) {
    std::vector<KeyColour> colours;
    colours.reserve(codes.size());
    for (const int32_t code : codes) {
        const int index = map.Of(code);
        if (index <= 0) continue;
        const size_t at = static_cast<size_t>(index) * 4;
        // at + 3 must stay under 576, so index 143 (bytes 572 to 575) is the last one that
        // decodes.
        if (at + 3 >= image.size()) continue;
        colours.push_back({code, uint32_t(image[at + 1]) | uint32_t(image[at + 2]) << 8 |
                                     uint32_t(image[at + 3]) << 16});
    }
    return colours;
}

bool IsRefusedLedAnswer(const LedImage& image) {
    // A refusal is the read command echoed back in the image, with the rejected status.
    return image[kCommandClassByte] == kCommandClass &&
           image[kCommandCodeByte] == static_cast<uint8_t>(Command::kReadLightData) &&
           image[kCommandStatusByte] == kStatusRejected;
}

Result<LedReadBack> ReadLedImage(const DeviceTarget& target) {
    LedReadBack result;
    const Packet command =
        MakeCommandPacket(Command::kReadLightData, 0, static_cast<uint8_t>(kLedImageBlocks));
    std::copy(command.begin(), command.end(), result.image.begin());
    SendSequence send(target, "read of the light data");
    const std::string step = CommandStepName(Command::kReadLightData);
    // The refusal check runs only when ReadBack reports success. Fail then marks that step as
    // refused.
    if (send.ReadBack(step, result.image.data(), kLedImageBlocks) &&
        IsRefusedLedAnswer(result.image)) {
        send.Fail(step, TransferStatus::kRefused);
    }
    // Any failure stops here, so end of data is sent only after a read that succeeded and was not
    // refused.
    if (!send.result().ok()) return Result<LedReadBack>::Fail(send.result().status());
    send.Command(Command::kEndOfData);
    // The end-of-data outcome is returned next to the image and does not fail the read itself;
    // ReadBackKeyColours decides what to do with it.
    result.end = send.result().status();
    return result;
}

Result<std::vector<KeyColour>> ReadBackKeyColours(const DeviceTarget& target,
                                                  std::span<const int32_t> codes,
                                                  const LightIndexMap& map) {
    const auto read = ReadLedImage(target);
    if (!read) return Result<std::vector<KeyColour>>::Fail(read.status());
    // An end of data that was not taken fails the whole read-back, even though the image arrived.
    if (!read->end.ok()) return Result<std::vector<KeyColour>>::Fail(read->end);
    return DecodeKeyColours(read->image, codes, map);
}

}  // namespace brevant
