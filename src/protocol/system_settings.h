// The keyboard's system options (game mode and its three blocks, Fn switch, sleep light, key
// response time): their configuration keys, the one data packet that carries them all, and the
// write that sends them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"

namespace brevant {

class ConfigStore;

// Configuration keys (t_configdata), stored as decimal text.
inline constexpr std::u16string_view kGameModeKey = u"gamemode";
inline constexpr std::u16string_view kDisableAltTabKey = u"disable_alttab";
inline constexpr std::u16string_view kDisableAltF4Key = u"disable_altf4";
inline constexpr std::u16string_view kDisableWinKey = u"disable_win";
inline constexpr std::u16string_view kSleepLightKey = u"sleep_light";
inline constexpr std::u16string_view kRespondTimeKey = u"button_respondtime";
inline constexpr std::u16string_view kFnSwitchKey = u"fn_switchfunction";

inline constexpr int kDefaultSleepLight = 0;
inline constexpr int kDefaultRespondTime = 2;

// One configuration key with the values it takes.
struct SettingKeyInfo {
    std::u16string_view key;
    int min_value;
    int max_value;
    int default_value;
};
// The seven keys of the settings write, in packet order.
const std::array<SettingKeyInfo, 7>& SystemSettingKeys();
const SettingKeyInfo* FindSystemSettingKey(std::u16string_view key);

// What the settings write sends. The flags are the states of the settings controls; the two
// texts are the stored values (an empty text sends the default).
struct SystemSettings {
    bool game_mode = false;
    bool disable_alt_tab = false;  // sent only while game mode is on
    bool disable_alt_f4 = false;
    bool disable_win = false;
    bool fn_switch = false;  // the Fn layer choice shown for fn_switchfunction "1"
    std::u16string sleep_light;
    std::u16string button_respondtime;
};

// Leading decimal digits of a stored text; the fallback when the text is empty, 0 when it holds
// no digits.
int StoredSettingNumber(std::u16string_view text, int fallback);

// The settings as the settings tab loads them: a flag is on when its stored text is exactly
// "1"; the blocks are off while game mode is off. A failed read is an error (a missing row is
// the default).
Result<SystemSettings> ReadSystemSettings(ConfigStore& store, int profile);

// Stores one setting after checking that the key is one of the seven and the value in its
// range (kInvalidArgument otherwise).
Status StoreSystemSetting(ConfigStore& store, int profile, std::u16string_view key, long value);

// The data packet of the settings write.
Packet BuildSettingsPacket(const SystemSettings& settings);

// Begin (0x18), system settings (0x17, the configuration profile number in byte 2, one data
// packet), the data packet, end of data (0x02). Every report is sent whatever the earlier ones
// gave.
SequenceResult SendSystemSettings(const DeviceTarget& target, int profile_number,
                                  const SystemSettings& settings);


}  // namespace brevant
