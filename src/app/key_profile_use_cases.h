// What the keyboard window does with key profiles, keys and the system options, for every front
// end alike: each function reads or changes the store and queues what the keyboard must be sent
// after a change that was stored. Nothing is queued when the store refused.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/keyboard_state.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

// Built-in layouts the key tab offers: "QWERTY" and "MAC"; "DVORAK" is not offered.
inline constexpr size_t kListedLayouts = 2;

// The key tab's two lists; each read on its own, so that one failing leaves the other shown.
struct KeyProfileLists {
    Result<std::vector<KeyProfile>> users;
    Result<std::vector<KeyProfile>> layouts;  // at most kListedLayouts
    // The first failure of the two reads.
    Status status() const { return !users ? users.status() : layouts.status(); }
};

// Reads both lists; when there is a user profile, the first becomes the chosen one. With
// keep_chosen, the chosen profile stays chosen while it is still listed.
KeyProfileLists ReadKeyProfileLists(KeyboardState& state, bool keep_chosen = false);
// A profile's keys on a layer.
Result<std::vector<KeyAssignment>> ReadProfileKeys(const KeyboardState& state, int profile,
                                                   int layer);
// A key of the chosen profile on the shown layer (none: its own function).
Result<std::optional<KeyAssignment>> ReadChosenKey(const KeyboardState& state, int key);
Result<std::optional<std::u16string>> ReadKeyProfileName(const KeyboardState& state,
                                                         int profile);

// A new user profile with this name: stored, chosen, its key tables queued. Returns its id.
Result<int> AddKeyProfile(KeyboardState& state, const std::u16string& name);
// Deletes a user profile with its keys; the last one is refused (kInvalidArgument).
Status RemoveKeyProfile(KeyboardState& state, int profile);
Status RenameKeyProfile(KeyboardState& state, int profile, const std::u16string& name);
// The profile becomes the chosen one; with send, its key tables are queued.
void ChooseKeyProfile(KeyboardState& state, int profile, bool send);
// The layer shown and changed (0 base, 1 Fn); the chosen profile's key tables are queued. The
// layer already chosen changes nothing and sends nothing (false).
bool ChooseFnLayer(KeyboardState& state, int layer);
// Gives a key of the chosen profile a function on the shown layer (macrotype 0: its own
// function again), checked as every change of a key is; the key tables are queued. Returns
// what the store returns (0 when the key went back to its own function).
Result<int> AssignChosenKey(KeyboardState& state, int key, KeyAssignment assignment);

// Whether key profiles follow the focused application (stored with the options).
Result<bool> ReadFollowFocusSetting(const KeyboardState& state);
Status StoreFollowFocusSetting(KeyboardState& state, bool on);

// The application a profile is for ("" for none), and a new one for it.
Result<std::u16string> ReadProfileApplication(const KeyboardState& state, int profile);
Status SetProfileApplication(KeyboardState& state, int profile, const std::u16string& app);

// The system options: each stored change queues the settings for the keyboard. A refused
// change leaves what KeyboardSettings shows as stored.
Status SetGameMode(KeyboardState& state, bool on);
Status SetGameModeBlock(KeyboardState& state, KeyboardSettings::Block block, bool on);
Status SetRespondTime(KeyboardState& state, int value);
Status SetFnSwitch(KeyboardState& state, int value);
Status SetSleepLight(KeyboardState& state, int value);
// Worker: the options read from the store (kept as shown) and then sent; nothing read is
// nothing sent. The two outcomes are the read's and the send's.
struct SettingsLoad {
    Result<SystemSettings> loaded;
    Status sent = Status::Ok();
};
SettingsLoad LoadAndSendSettings(KeyboardState& state);
// The options read from the store and kept as shown, sending nothing.
Result<SystemSettings> LoadSettings(KeyboardState& state);

// The maintenance buttons. The chosen profile's keys and the preset effects' brightness and
// speed back to their defaults, then the key tables queued; the whole database back to the
// factory state (the caller queues what is read and sent again).
Status ResetChosenProfile(KeyboardState& state);
Status RestoreFactoryState(KeyboardState& state);

// What loading the chosen profile stores: the configuration profile's missing options with
// their defaults.
Status StoreProfileDefaults(KeyboardState& state);

// The store the window works on when the keyboard's could not be opened: every use fails and
// says why.
std::shared_ptr<ConfigStore> ClosedStore(const Status& failure);

// The keyboard's database file (a dialog that opens a connection of its own).
std::string KeyboardDatabasePath(const KeyboardState& state);

// The tab shown at the start ("tab_item"; a missing row is made, as the tab switch stores it),
// and the tab chosen.
int ReadShownTabPosition(KeyboardState& state, int tab_count);
Status StoreShownTabPosition(KeyboardState& state, int position);

}  // namespace brevant
