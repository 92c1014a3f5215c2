/*
 * Carries out the key-tab and options actions on a KeyboardState: each reads or writes through the
 * state's store and, once the write succeeded, appends the job that brings the keyboard up to date
 * to the state's queue. Choices kept in the state, the chosen profile and the Fn layer, supply the
 * profile and layer for reads and writes of keys. The worker runs the queued jobs later, so these
 * functions only record what must be sent.
 */
#include "app/key_profile_use_cases.h"

#include <algorithm>
#include <cstdlib>

#include "app/maintenance.h"
#include "keys/app_profiles.h"
#include "keys/key_assignment.h"
#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {

namespace {

constexpr char16_t kTabItemKey[] = u"tab_item";

// A stored change of an option queues the settings for the keyboard.
Status QueueSettingsWhenStored(KeyboardState& state, Status stored) {
    // A failed write queues nothing, so the keyboard is not sent settings the store did not keep.
    if (stored) state.queue.Append(kUploadSystemSettings);
    return stored;
}

}  // namespace

KeyProfileLists ReadKeyProfileLists(KeyboardState& state, bool keep_chosen) {
    KeyProfileLists lists{state.store->ReadProfiles(kKeyProfileUser),
                          state.store->ReadProfiles(kKeyProfileLayout)};
    // Used only after lists.users has been checked, by the short-circuit of the && below.
    const auto listed = [&](int profile) {
        return std::any_of(lists.users->begin(), lists.users->end(),
                           [profile](const KeyProfile& p) { return p.profile_id == profile; });
    };
    // Without keep_chosen, or when the chosen id is no longer listed, the first user profile
    // becomes the chosen one; an empty or failed list leaves the choice as it was.
    if (lists.users && !lists.users->empty() &&
        !(keep_chosen && listed(state.key_profile.load()))) {
        state.key_profile = lists.users->front().profile_id;
    }
    // Only the first kListedLayouts layouts are kept: with 3 read, 2 remain.
    if (lists.layouts && lists.layouts->size() > kListedLayouts) {
        lists.layouts->resize(kListedLayouts);
    }
    return lists;
}

Result<std::vector<KeyAssignment>> ReadProfileKeys(const KeyboardState& state, int profile,
                                                   int layer) {
    return state.store->ReadKeys(profile, layer);
}

Result<std::optional<KeyAssignment>> ReadChosenKey(const KeyboardState& state, int key) {
    return state.store->ReadKey(state.key_profile.load(), state.fn_layer.load(), key);
}

Result<std::optional<std::u16string>> ReadKeyProfileName(const KeyboardState& state,
                                                         int profile) {
    return state.store->ReadProfileName(profile);
}

Result<int> AddKeyProfile(KeyboardState& state, const std::u16string& name) {
    KeyProfile profile;
    profile.name = name;
    profile.type = kKeyProfileUser;
    Result<int> added = state.store->WriteNewProfile(profile);
    // The new profile is chosen and its keys queued only when the store took it.
    if (added) ChooseKeyProfile(state, *added, true);
    return added;
}

Status RemoveKeyProfile(KeyboardState& state, int profile) {
    return DeleteKeyProfile(*state.store, profile);
}

Status RenameKeyProfile(KeyboardState& state, int profile, const std::u16string& name) {
    return state.store->WriteProfileName(profile, name);
}

void ChooseKeyProfile(KeyboardState& state, int profile, bool send) {
    // The choice is set even when send is false; only the upload is left out.
    state.key_profile = profile;
    if (send) state.queue.Append(kUploadKeyMap);
}

bool ChooseFnLayer(KeyboardState& state, int layer) {
    // exchange returns the layer held before, so choosing the same layer twice queues one upload.
    if (state.fn_layer.exchange(layer) == layer) return false;
    state.queue.Append(kUploadKeyMap);
    return true;
}

Result<int> AssignChosenKey(KeyboardState& state, int key, KeyAssignment assignment) {
    // The profile, key and layer come from the state and overwrite whatever the caller put in
    // these fields.
    assignment.profile = state.key_profile.load();
    assignment.keyvalue = key;
    assignment.fnlayer = state.fn_layer.load();
    Result<int> stored = StoreCheckedAssignment(*state.store, assignment, state.Layout().get());
    if (stored) state.queue.Append(kUploadKeyMap);
    return stored;
}

Result<bool> ReadFollowFocusSetting(const KeyboardState& state) {
    return ReadAppProfilesOn(*state.store, state.config_profile);
}

Status StoreFollowFocusSetting(KeyboardState& state, bool on) {
    return WriteAppProfilesOn(*state.store, state.config_profile, on);
}

Result<std::u16string> ReadProfileApplication(const KeyboardState& state, int profile) {
    return state.store->ReadProfileApp(profile);
}

Status SetProfileApplication(KeyboardState& state, int profile, const std::u16string& app) {
    return StoreProfileApp(*state.store, profile, app);
}

Status SetGameMode(KeyboardState& state, bool on) {
    return QueueSettingsWhenStored(state, state.settings.SetGameMode(*state.store, on));
}

Status SetGameModeBlock(KeyboardState& state, KeyboardSettings::Block block, bool on) {
    return QueueSettingsWhenStored(state, state.settings.SetBlock(*state.store, block, on));
}

Status SetRespondTime(KeyboardState& state, int value) {
    return QueueSettingsWhenStored(state, state.settings.SetRespondTime(*state.store, value));
}

Status SetFnSwitch(KeyboardState& state, int value) {
    return QueueSettingsWhenStored(state, state.settings.SetFnSwitch(*state.store, value));
}

Status SetSleepLight(KeyboardState& state, int value) {
    return QueueSettingsWhenStored(state, state.settings.SetSleepLight(*state.store, value));
}

Result<SystemSettings> LoadSettings(KeyboardState& state) {
    return state.settings.Load(*state.store);
}

SettingsLoad LoadAndSendSettings(KeyboardState& state) {
    SettingsLoad load{state.settings.Load(*state.store)};
    // The send is only tried when the read succeeded; otherwise sent stays Ok.
    if (load.loaded) load.sent = state.settings.Send(state.Target(), *state.store);
    return load;
}

Status ResetChosenProfile(KeyboardState& state) {
    const Status reset =
        ResetProfile(*state.store, state.key_profile.load(), state.config_profile);
    // Only a reset the store carried out queues the key map.
    if (reset) state.queue.Append(kUploadKeyMap);
    return reset;
}

Status RestoreFactoryState(KeyboardState& state) {
    const Status reset = state.store->WriteFactoryReset(state.config_profile);
    // The shown layer goes back to the base layer only when the reset was stored; nothing is
    // queued here.
    if (reset) state.fn_layer = 0;
    return reset;
}

Status StoreProfileDefaults(KeyboardState& state) {
    return state.store->WriteProfileDefaults(state.config_profile);
}

std::shared_ptr<ConfigStore> ClosedStore(const Status& failure) {
    auto store = std::make_shared<ConfigStore>();
    // With a failed status the store is marked not opened; with an Ok status it is left as newly
    // made.
    if (!failure) store->SetNotOpened("", failure);
    return store;
}

std::string KeyboardDatabasePath(const KeyboardState& state) {
    return state.store->database_path();
}

int ReadShownTabPosition(KeyboardState& state, int tab_count) {
    const auto stored = state.store->ReadConfigValueAddingDefault(state.config_profile, kTabItemKey);
    // A failed read or a value that is not a number gives atoi's 0.
    const int position =
        std::atoi(Utf16ToUtf8(stored.ok() ? stored->value_or(u"") : u"").c_str());
    // A position outside the tabs falls back to the first one: stored 5 with 4 tabs gives 0.
    return position < 0 || position >= tab_count ? 0 : position;
}

Status StoreShownTabPosition(KeyboardState& state, int position) {
    return state.store->WriteConfigValue(state.config_profile, kTabItemKey, position);
}

}  // namespace brevant
