#include "protocol/key_colour_image.h"

#include <vector>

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

Result<int> CurrentCustomLightMode(ConfigStore& store, int profile) {
    const auto text = store.ReadConfigValue(profile, kCurrentCustomLightModeKey);
    if (!text) return Result<int>::Fail(text.status());
    return ParseDecimalText(text->value_or(u""));
}

Status MakeCurrentCustomLightMode(ConfigStore& store, int profile, int id) {
    const auto modes = store.ReadCustomLightModes(profile);
    if (!modes) return modes.status();
    bool found = false;
    for (const auto& m : *modes) found = found || m.id == id;
    if (!found) {
        return Status::Fail(ErrorCode::kNotFound,
                            "there is no custom light mode " + std::to_string(id));
    }
    return store.WriteConfigValue(profile, kCurrentCustomLightModeKey, id);
}

Result<CustomLightModeUpload> UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                    int profile, int mode_id,
                                                    const LightIndexMap& map) {
    using R = Result<CustomLightModeUpload>;
    // Without any painting there is nothing the user chose to show: nothing is sent.
    if (mode_id <= 0) return CustomLightModeUpload{};
    const auto modes = store.ReadCustomLightModes(profile);
    if (!modes) return R::Fail(modes.status().WithContext("nothing was sent"));
    if (modes->empty()) return CustomLightModeUpload{};
    std::vector<CustomRgbRecord> entries;
    {
        auto read = store.ReadCustomModeRgbs(mode_id);
        if (!read) return R::Fail(read.status().WithContext("nothing was sent"));
        entries = std::move(*read);
    }
    const auto effect20 = ReadLightMode(store, profile, kColourMapEffect);
    if (!effect20) return R::Fail(effect20.status().WithContext("nothing was sent"));

    CustomLightModeUpload upload;
    upload.painting = true;
    upload.entries = entries.size();
    upload.result = SequenceResult("custom light mode upload");
    SendSequence table(target, "colour table");
    table.Command(Command::kBegin);
    table.Command(Command::kLightColourTable, 0, static_cast<uint8_t>(kKeyColourImageChunks));
    const KeyColourImage image = BuildKeyColourImage(entries, map);
    table.Chunks("colour map, " + std::to_string(kKeyColourImageChunks) + " chunks", image.data(),
                 kKeyColourImageRunCount);
    table.Command(Command::kEndOfData);
    table.Command(Command::kFinish);
    upload.result.AddPart(table.result());
    // The keyboard is switched to its colour map only when it took the new one.
    if (table.result().ok()) {
        upload.result.AddPart(SendLightModeRecord(target, BuildColourMapSwitchPacket(*effect20)));
    }
    return upload;
}

Result<CustomLightModeUpload> UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                    int profile, const LightIndexMap& map) {
    const auto current = CurrentCustomLightMode(store, profile);
    if (!current) return Result<CustomLightModeUpload>::Fail(current.status());
    return UploadCustomLightMode(target, store, profile, *current, map);
}

}  // namespace brevant
