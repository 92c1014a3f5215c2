#include "protocol/key_colour_image.h"

#include <vector>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "files/number_text.h"
#include "protocol/light_index.h"
#include "store/config_store.h"

namespace brevant {

KeyColourImage BuildKeyColourImage(std::span<const CustomRgbRecord> entries,
                                   const LightIndexMap& map) {
    KeyColourImage image{};
    for (const auto& entry : entries) {
        if (!map.Lists(entry.keycode)) continue;
        const int index = map.Of(entry.keycode);
        if (index <= 0 || index >= kKeyColourImageEntries) continue;
        uint8_t* at = image.data() + static_cast<size_t>(index) * 4;
        const uint32_t rgb = static_cast<uint32_t>(entry.rgbvalue);
        at[0] = static_cast<uint8_t>(index);
        at[1] = static_cast<uint8_t>(rgb);
        at[2] = static_cast<uint8_t>(rgb >> 8);
        at[3] = static_cast<uint8_t>(rgb >> 16);
    }
    image[kKeyColourImageSentBytes - 2] = kDataMarkerLow;
    image[kKeyColourImageSentBytes - 1] = kDataMarkerHigh;
    return image;
}

int CurrentCustomLightMode(ConfigStore& store, int profile) {
    std::u16string text;
    store.GetConfigValue(profile, kCurrentCustomLightModeKey, text);
    return ParseDecimalText(text);
}

CustomLightModeUploadResult UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                  int profile, int mode_id,
                                                  const LightIndexMap& map) {
    CustomLightModeUploadResult result;
    std::vector<CustomRgbRecord> entries;
    if (mode_id > 0) store.GetCustomModeRgbs(mode_id, entries);
    result.entries = entries.size();

    result.begin_acknowledged = SendCommand(target, Command::kBegin);
    result.announce_acknowledged = SendCommand(target, Command::kLightColourTable, 0,
                                               static_cast<uint8_t>(kKeyColourImageChunks));
    const KeyColourImage image = BuildKeyColourImage(entries, map);
    if (target.manager != nullptr) {
        result.chunks_sent = SendReport(*target.manager, image.data(), kKeyColourImageRunCount,
                                        target.index, target.pause_ms, false);
    }
    result.end_acknowledged = SendCommand(target, Command::kEndOfData);
    result.finish_acknowledged = SendCommand(target, Command::kFinish);

    const LightModeRecord effect20 = ReadLightMode(store, profile, kColourMapEffect);
    result.map_switch = SendLightModeRecord(target, BuildColourMapSwitchPacket(effect20));
    return result;
}

CustomLightModeUploadResult UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                  int profile, const LightIndexMap& map) {
    return UploadCustomLightMode(target, store, profile, CurrentCustomLightMode(store, profile),
                                 map);
}

}  // namespace brevant
