#include "protocol/system_settings.h"

#include "files/number_text.h"
#include "store/config_store.h"

namespace brevant {

const std::array<SettingKeyInfo, 7>& SystemSettingKeys() {
    static const std::array<SettingKeyInfo, 7> kKeys = {{
        {kGameModeKey, 0, 1, 0},
        {kDisableAltTabKey, 0, 1, 0},
        {kDisableAltF4Key, 0, 1, 0},
        {kDisableWinKey, 0, 1, 0},
        {kFnSwitchKey, 0, 1, 0},
        {kSleepLightKey, 0, 3, kDefaultSleepLight},
        {kRespondTimeKey, 1, 5, kDefaultRespondTime},
    }};
    return kKeys;
}

const SettingKeyInfo* FindSystemSettingKey(std::u16string_view key) {
    for (const auto& info : SystemSettingKeys()) {
        if (info.key == key) return &info;
    }
    return nullptr;
}

int StoredSettingNumber(std::u16string_view text, int fallback) {
    if (text.empty()) return fallback;
    return ParseDecimalText(text);
}

SystemSettings ReadSystemSettings(ConfigStore& store, int profile) {
    const auto flag = [&](std::u16string_view key) {
        std::u16string value;
        store.GetConfigValue(profile, key, value);
        return value == u"1";
    };
    SystemSettings settings;
    settings.fn_switch = flag(kFnSwitchKey);
    settings.game_mode = flag(kGameModeKey);
    settings.disable_alt_tab = settings.game_mode && flag(kDisableAltTabKey);
    settings.disable_alt_f4 = settings.game_mode && flag(kDisableAltF4Key);
    settings.disable_win = settings.game_mode && flag(kDisableWinKey);
    store.GetConfigValue(profile, kSleepLightKey, settings.sleep_light);
    store.GetConfigValue(profile, kRespondTimeKey, settings.button_respondtime);
    return settings;
}

Packet BuildSettingsPacket(const SystemSettings& settings) {
    Packet packet{};
    const bool game = settings.game_mode;
    packet[1] = game ? 1 : 0;
    packet[2] = game && settings.disable_alt_tab ? 1 : 0;
    packet[3] = game && settings.disable_alt_f4 ? 1 : 0;
    packet[4] = game && settings.disable_win ? 1 : 0;
    packet[5] = settings.fn_switch ? 1 : 0;
    packet[6] = static_cast<uint8_t>(StoredSettingNumber(settings.sleep_light, kDefaultSleepLight));
    packet[8] =
        static_cast<uint8_t>(StoredSettingNumber(settings.button_respondtime, kDefaultRespondTime));
    packet[62] = kDataMarkerLow;
    packet[63] = kDataMarkerHigh;
    return packet;
}

SettingsWriteResult SendSystemSettings(const DeviceTarget& target, int profile_number,
                                       const SystemSettings& settings) {
    SettingsWriteResult result;
    result.begin_acknowledged = SendCommand(target, Command::kBegin);
    result.announce_acknowledged =
        SendCommand(target, Command::kSystemSettings, static_cast<uint8_t>(profile_number), 1);
    result.data_sent = SendDataPacket(target, BuildSettingsPacket(settings));
    result.end_acknowledged = SendCommand(target, Command::kEndOfData);
    return result;
}

}  // namespace brevant
