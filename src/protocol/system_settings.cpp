/*
 * Links the seven system-setting keys to their stored text values and to the single data packet of
 * the settings write. ReadSystemSettings loads every key from the store, and StoreSystemSetting
 * checks one key and its range before writing it. BuildSettingsPacket lays the values into fixed
 * bytes of a packet, and SendSystemSettings surrounds that packet with begin, announce and
 * end-of-data commands. The key table supplies each key's range and default value.
 */
#include "protocol/system_settings.h"

#include "files/number_text.h"
#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {

const std::array<SettingKeyInfo, 7>& SystemSettingKeys() {
    // The five flags take 0 to 1, the sleep light takes 0 to 3, and the response time takes 1 to
    // 5.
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
    // Only an empty text falls back to the default; any other text is handed to ParseDecimalText.
    if (text.empty()) return fallback;
    return ParseDecimalText(text);
}

Result<SystemSettings> ReadSystemSettings(ConfigStore& store, int profile) {
    std::array<std::u16string, 7> values;
    const auto& keys = SystemSettingKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Any failed read aborts the whole load. A value with no row becomes an empty text, which
        // later reads as off or as the default.
        auto value = store.ReadConfigValue(profile, keys[i].key);
        if (!value) return Result<SystemSettings>::Fail(value.status());
        values[i] = value->value_or(u"");
    }
    // The lambda returns a reference into `values`, which outlives every use below. The static
    // empty string covers a key that is not in the table.
    const auto text = [&](std::u16string_view key) -> const std::u16string& {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].key == key) return values[i];
        }
        static const std::u16string kNone;
        return kNone;
    };
    // Only the exact text "1" turns a flag on; texts such as "01" or "2" read as off.
    const auto flag = [&](std::u16string_view key) { return text(key) == u"1"; };
    SystemSettings settings;
    settings.fn_switch = flag(kFnSwitchKey);
    settings.game_mode = flag(kGameModeKey);
    // The three blocks are forced off while game mode is off, even when their stored text is "1".
    settings.disable_alt_tab = settings.game_mode && flag(kDisableAltTabKey);
    settings.disable_alt_f4 = settings.game_mode && flag(kDisableAltF4Key);
    settings.disable_win = settings.game_mode && flag(kDisableWinKey);
    settings.sleep_light = text(kSleepLightKey);
    settings.button_respondtime = text(kRespondTimeKey);
    return settings;
}

Status StoreSystemSetting(ConfigStore& store, int profile, std::u16string_view key, long value) {
    const SettingKeyInfo* info = FindSystemSettingKey(key);
    if (info == nullptr) {
        return Status::Fail(ErrorCode::kInvalidArgument, "unknown setting " + Utf16ToUtf8(key));
    }
    // The check runs on the long value before the int cast, so a value that is out of range is
    // refused rather than narrowed.
    if (value < info->min_value || value > info->max_value) {
        return Status::Fail(ErrorCode::kInvalidArgument,
                            Utf16ToUtf8(key) + " takes a number from " +
                                std::to_string(info->min_value) + " to " +
                                std::to_string(info->max_value));
    }
    return store.WriteConfigValue(profile, key, static_cast<int>(value));
}

Packet BuildSettingsPacket(const SystemSettings& settings) {
    Packet packet{};
    const bool game = settings.game_mode;
    // Byte 1 holds game mode, bytes 2 to 4 the blocks (set only with game mode), byte 5 the Fn
    // switch, byte 6 the sleep light and byte 8 the response time. Bytes 0, 7 and 9 to 61 stay
    // zero, and bytes 62 and 63 carry the data marker.
    packet[1] = game ? 1 : 0;
    packet[2] = game && settings.disable_alt_tab ? 1 : 0;
    packet[3] = game && settings.disable_alt_f4 ? 1 : 0;
    packet[4] = game && settings.disable_win ? 1 : 0;
    packet[5] = settings.fn_switch ? 1 : 0;
    // An empty text sends the default: for example, an empty button_respondtime puts 2 in byte 8.
    packet[6] = static_cast<uint8_t>(StoredSettingNumber(settings.sleep_light, kDefaultSleepLight));
    packet[8] =
        static_cast<uint8_t>(StoredSettingNumber(settings.button_respondtime, kDefaultRespondTime));
    packet[62] = kDataMarkerLow;
    packet[63] = kDataMarkerHigh;
    return packet;
}

SequenceResult SendSystemSettings(const DeviceTarget& target, int profile_number,
                                  const SystemSettings& settings) {
    SendSequence send(target, "settings write");
    send.Command(Command::kBegin);
    // The command's argument byte carries the profile number, and it announces one data packet,
    // which the next call sends.
    send.Command(Command::kSystemSettings, static_cast<uint8_t>(profile_number), 1);
    send.Data(BuildSettingsPacket(settings));
    send.Command(Command::kEndOfData);
    // Take releases the device hold and returns every step that was tried.
    return send.Take();
}


}  // namespace brevant
