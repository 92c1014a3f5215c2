#include "protocol/light_mode.h"

#include <algorithm>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "protocol/light_index.h"
#include "store/config_store.h"

namespace brevant {
namespace {

constexpr uint8_t Bit(int direction) {
    return static_cast<uint8_t>(1u << direction);
}

uint8_t LevelByte(uint8_t stored) {
    return static_cast<uint8_t>(std::min<int>(stored, kMaxLightLevel) + 1);
}

void PutMarker(Packet& packet) {
    packet[kRecordMarkerByte] = kDataMarkerLow;
    packet[kRecordMarkerByte + 1] = kDataMarkerHigh;
}

}  // namespace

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
    const LightModeRecord& r = effect == kLightsOffEffect ? off : row;
    Packet packet{};
    packet[kRecordEffectByte] = static_cast<uint8_t>(effect);
    packet[kRecordRedByte] = r.byte2;
    packet[kRecordGreenByte] = r.byte3;
    packet[kRecordBlueByte] = r.byte4;
    packet[kRecordColourTypeByte] = r.colortype;
    packet[kRecordBrightnessByte] = LevelByte(r.byte6);
    packet[kRecordSpeedByte] = LevelByte(r.byte7);
    packet[kRecordDirectionByte] = r.byte5;
    PutMarker(packet);
    return packet;
}

Packet BuildColourMapSwitchPacket(const LightModeRecord& effect20) {
    Packet packet{};
    packet[kRecordEffectByte] = kColourMapRecordEffect;
    packet[kRecordRedByte] = effect20.byte2;
    packet[kRecordGreenByte] = effect20.byte3;
    packet[kRecordBlueByte] = effect20.byte4;
    packet[kRecordColourTypeByte] = effect20.colortype;
    packet[kRecordBrightnessByte] = 0x0F;
    packet[kRecordSpeedByte] = 0x0F;
    packet[kRecordDirectionByte] = effect20.byte5;
    PutMarker(packet);
    return packet;
}

LightModeWriteResult SendLightModeRecord(const DeviceTarget& target, const Packet& record) {
    LightModeWriteResult result;
    result.begin_acknowledged = SendCommand(target, Command::kBegin);
    result.announce_acknowledged = SendCommand(target, Command::kLightModeRecord, 0, 1);
    result.data_sent = SendDataPacket(target, record);
    result.end_acknowledged = SendCommand(target, Command::kEndOfData);
    result.finish_acknowledged = SendCommand(target, Command::kFinish);
    return result;
}

LightModeRecord ReadLightMode(ConfigStore& store, int profile, int effect) {
    LightModeRecord record;
    if (effect == kLightsOffEffect || !store.GetLightMode(profile, effect, record)) return {};
    return record;
}

LightModeWriteResult ApplyPresetMode(const DeviceTarget& target, ConfigStore& store, int profile,
                                     int effect) {
    return SendLightModeRecord(target,
                               BuildLightModePacket(effect, ReadLightMode(store, profile, effect)));
}

std::vector<KeyColour> DecodeKeyColours(const LedImage& image, std::span<const int32_t> codes,
                                        const LightIndexMap& map) {
    std::vector<KeyColour> colours;
    colours.reserve(codes.size());
    for (const int32_t code : codes) {
        const int index = map.Of(code);
        if (index <= 0) continue;
        const size_t at = static_cast<size_t>(index) * 4;
        if (at + 3 >= image.size()) continue;
        colours.push_back({code, uint32_t(image[at + 1]) | uint32_t(image[at + 2]) << 8 |
                                     uint32_t(image[at + 3]) << 16});
    }
    return colours;
}

std::optional<LedReadBack> ReadLedImage(const DeviceTarget& target) {
    if (target.manager == nullptr) return std::nullopt;
    LedReadBack result;
    const Packet command =
        MakeCommandPacket(Command::kReadLightData, 0, static_cast<uint8_t>(kLedImageBlocks));
    std::copy(command.begin(), command.end(), result.image.begin());
    if (!SendAndReadBack(*target.manager, result.image.data(), kLedImageBlocks, target.index)) {
        return std::nullopt;
    }
    result.end_acknowledged = SendCommand(target, Command::kEndOfData);
    return result;
}

std::optional<std::vector<KeyColour>> ReadBackKeyColours(const DeviceTarget& target,
                                                         std::span<const int32_t> codes,
                                                         const LightIndexMap& map) {
    const auto read = ReadLedImage(target);
    if (!read) return std::nullopt;
    return DecodeKeyColours(read->image, codes, map);
}

}  // namespace brevant
