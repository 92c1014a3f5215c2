// The keyboard's system options (game mode and its three blocks, the Fn switch, the key
// response time, the sleep light) as the window shows them and as they are sent.
//
// What is shown follows what is stored, with one rule of its own: while game mode is off the
// three blocking options show unchecked, and turning game mode off unchecks them without
// changing their stored keys, so that turning it on again shows them unchecked until they are
// checked again. What is sent is what is shown, with the sleep light and the response time as
// stored. Every change stores its key first; when the store refuses, nothing shown changes.
//
// Threads: the window changes and reads it, the keyboard's worker loads and sends it.
#pragma once

#include <mutex>

#include "platform/result.h"
#include "protocol/report_frame.h"
#include "protocol/system_settings.h"

namespace brevant {

class ConfigStore;

class KeyboardSettings {
  public:
    enum class Block { kAltTab = 0, kAltF4 = 1, kWin = 2 };

    // profile: the configuration profile the options are kept under.
    explicit KeyboardSettings(int profile) : profile_(profile) {}

    // Reads what is stored and shows it. A failed read changes nothing shown.
    Result<SystemSettings> Load(ConfigStore& store);
    SystemSettings shown() const;
    // The key response time the settings hold (the default when none is stored).
    static int RespondTime(const SystemSettings& settings);

    Status SetGameMode(ConfigStore& store, bool on);
    Status SetBlock(ConfigStore& store, Block block, bool on);
    Status SetFnSwitch(ConfigStore& store, int value);
    Status SetRespondTime(ConfigStore& store, int value);
    Status SetSleepLight(ConfigStore& store, int value);

    // The settings write: the shown options with the sleep light and the response time as
    // stored. Nothing is sent when the store cannot be read.
    Status Send(const DeviceTarget& target, ConfigStore& store) const;

  private:
    // Stores the key and, when that worked, changes what is shown.
    Status Store(ConfigStore& store, std::u16string_view key, int value,
                 void (*show)(SystemSettings&, int));

    const int profile_;
    mutable std::mutex mutex_;
    SystemSettings shown_;
};

}  // namespace brevant
