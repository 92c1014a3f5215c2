/*
 * Keeps a mutex-guarded shown copy of the system options. Each setter stores its key first and
 * changes the shown copy only if the store succeeds, through a captureless lambda that maps the
 * stored int onto the shown field. Send combines the shown copy with the sleep light and response
 * time read back from the store.
 */
#include "app/keyboard_settings.h"

#include <string>

#include "store/config_store.h"

namespace brevant {
namespace {

void ShowGameMode(SystemSettings& s, bool on) {
    s.game_mode = on;
    // Turning game mode off clears the three shown blocks. Turning it on leaves them as they were,
    // which is unchecked after any earlier off.
    if (!on) s.disable_alt_tab = s.disable_alt_f4 = s.disable_win = false;
}

}  // namespace

Result<SystemSettings> KeyboardSettings::Load(ConfigStore& store) {
    // Read as the window loads them: the blocks are off while game mode is off.
    auto stored = ReadSystemSettings(store, profile_);
    // The read happens outside the lock, and a failed read returns before shown_ is touched.
    if (!stored) return stored;
    std::lock_guard lock(mutex_);
    shown_ = *stored;
    return stored;
}

int KeyboardSettings::RespondTime(const SystemSettings& settings) {
    return StoredSettingNumber(settings.button_respondtime, kDefaultRespondTime);
}

SystemSettings KeyboardSettings::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

Status KeyboardSettings::Store(ConfigStore& store, std::u16string_view key, int value,
                               void (*show)(SystemSettings&, int)) {
    // When the store refuses the key, the method returns before taking the lock, so nothing shown
    // changes.
    if (Status stored = StoreSystemSetting(store, profile_, key, value); !stored) return stored;
    std::lock_guard lock(mutex_);
    show(shown_, value);
    return Status::Ok();
}

Status KeyboardSettings::SetGameMode(ConfigStore& store, bool on) {
    return Store(store, kGameModeKey, on ? 1 : 0,
                 [](SystemSettings& s, int v) { ShowGameMode(s, v == 1); });
}

Status KeyboardSettings::SetBlock(ConfigStore& store, Block block, bool on) {
    switch (block) {
        case Block::kAltTab:
            return Store(store, kDisableAltTabKey, on ? 1 : 0,
                         [](SystemSettings& s, int v) { s.disable_alt_tab = v == 1; });
        case Block::kAltF4:
            return Store(store, kDisableAltF4Key, on ? 1 : 0,
                         [](SystemSettings& s, int v) { s.disable_alt_f4 = v == 1; });
        case Block::kWin:
            return Store(store, kDisableWinKey, on ? 1 : 0,
                         [](SystemSettings& s, int v) { s.disable_win = v == 1; });
    }
    // This is reached only for a Block value outside the three enumerators, such as a cast
    // integer.
    return Status::Fail(ErrorCode::kInvalidArgument, "no such blocking option");
}

Status KeyboardSettings::SetFnSwitch(ConfigStore& store, int value) {
    return Store(store, kFnSwitchKey, value,
                 [](SystemSettings& s, int v) { s.fn_switch = v == 1; });
}

Status KeyboardSettings::SetRespondTime(ConfigStore& store, int value) {
    return Store(store, kRespondTimeKey, value, [](SystemSettings& s, int v) {
        // The value becomes one character: 3 shows as u"3". Only 0 to 9 map to a digit.
        s.button_respondtime = std::u16string(1, static_cast<char16_t>(u'0' + v));
    });
}

Status KeyboardSettings::SetSleepLight(ConfigStore& store, int value) {
    return Store(store, kSleepLightKey, value, [](SystemSettings& s, int v) {
        s.sleep_light = std::u16string(1, static_cast<char16_t>(u'0' + v));
    });
}

Status KeyboardSettings::Send(const DeviceTarget& target, ConfigStore& store) const {
    auto stored = ReadSystemSettings(store, profile_);
    // When the store cannot be read, the method fails before anything is sent.
    if (!stored) return stored.status();
    SystemSettings sent = shown();
    // The stored sleep light and response time replace the shown ones. Every other option is sent
    // as shown.
    sent.sleep_light = stored->sleep_light;
    sent.button_respondtime = stored->button_respondtime;
    return SendSystemSettings(target, profile_, sent).status();
}

}  // namespace brevant
