/*
 * Lighting use cases over the config store for the state's configuration profile. Reads pass
 * straight to the store. The changes the keyboard must see (choosing or changing a preset effect,
 * choosing a light mode, saving its painting) go through QueueWhenStored, which appends the worker
 * command only when the store write succeeded. The other writes (custom lights, names, speeds,
 * brightness) only store. The two worker functions build a LightIndexMap from the current layout
 * on each call and send or read back through the state's target.
 */
#include "app/lighting_use_cases.h"

#include "protocol/key_colour_image.h"
#include "protocol/light_index.h"
#include "protocol/system_settings.h"
#include "store/config_store.h"

namespace brevant {

namespace {

// A stored change queues its send.
template <class T>
T QueueWhenStored(KeyboardState& state, T stored, int command) {
    // T is a Status or Result whose bool test means success, so a refused write comes back
    // unqueued. Because the queue skips a command equal to the last one queued, several stored
    // changes made before the worker runs lead to a single send.
    if (stored) state.queue.Append(command);
    return stored;
}

}  // namespace

// ---- preset effects ----

Result<LightModeRecord> ChoosePresetEffect(KeyboardState& state, int effect) {
    // Passing an empty PresetChange stores the effect as selected and queues kApplyPresetMode,
    // just as a settings change does.
    return ChangePresetEffect(state, effect, {});
}

Result<LightModeRecord> ChangePresetEffect(KeyboardState& state, int effect,
                                           const PresetChange& change) {
    // The store call is evaluated as an argument before QueueWhenStored runs, so the append always
    // follows the finished write.
    return QueueWhenStored(state,
                           StorePresetEffect(*state.store, state.config_profile, effect, change),
                           kApplyPresetMode);
}

Result<int> ReadSelectedPresetEffect(const KeyboardState& state) {
    return state.store->ReadSelectedLightMode(state.config_profile);
}

Result<LightModeRecord> ReadPresetEffect(const KeyboardState& state, int effect) {
    auto record = state.store->ReadLightMode(state.config_profile, effect);
    // A failed read keeps its status. A successful read that found no row gives a
    // value-initialised LightModeRecord instead of a failure.
    if (!record) return Result<LightModeRecord>::Fail(record.status());
    return record->value_or(LightModeRecord{});
}

// ---- the sleep light ----

Result<int> ReadSleepLight(const KeyboardState& state) {
    auto stored = state.store->ReadConfigValue(state.config_profile, kSleepLightKey);
    if (!stored) return Result<int>::Fail(stored.status());
    // A missing value reads as "0". The whole text is compared, so " 2" or "02" also read as 0.
    const std::u16string text = stored->value_or(u"0");
    return text == u"1" ? 1 : text == u"2" ? 2 : text == u"3" ? 3 : 0;
}

// ---- custom lights ----

Result<std::vector<CustomLightInfo>> ReadCustomLights(const KeyboardState& state) {
    return state.store->ReadCustomLights(state.config_profile);
}

Result<StoredCustomLight> ReadCustomLight(const KeyboardState& state, int light_id) {
    return ReadStoredCustomLight(*state.store, light_id);
}

Result<int> AddCustomLight(KeyboardState& state, const std::u16string& name) {
    return state.store->WriteNewCustomLight(state.config_profile, name);
}

Status RemoveCustomLight(KeyboardState& state, int light_id) {
    return state.store->WriteCustomLightDeleted(light_id);
}

Status RenameCustomLight(KeyboardState& state, int light_id, const std::u16string& name) {
    return state.store->WriteCustomLightName(light_id, name);
}

Status StoreCustomLightKeys(KeyboardState& state, const std::vector<CustomRgbRecord>& entries) {
    return state.store->WriteCustomRgbs(entries);
}

Status SetCustomLightSpeed(KeyboardState& state, int light_id, int speed) {
    return state.store->WriteCustomLightSpeed(light_id, speed);
}

SequenceResult SendCustomLightKeys(const KeyboardState& state, std::span<const FrameKey> keys,
                                   ColourFrame& frame) {
    // The index map is rebuilt from the layout on every frame sent.
    const auto layout = state.Layout();
    return SendCustomLightFrame(state.Target(), keys, LightIndexMap::FromLayout(*layout), frame);
}

// ---- light modes ----

Result<std::vector<CustomLightInfo>> ReadLightModes(const KeyboardState& state) {
    return state.store->ReadCustomLightModes(state.config_profile);
}

Result<int> ReadCurrentLightMode(const KeyboardState& state) {
    return CurrentCustomLightMode(*state.store, state.config_profile);
}

Result<StoredLightMode> ReadLightMode(const KeyboardState& state, int mode_id) {
    return ReadStoredLightMode(*state.store, mode_id);
}

Result<int> AddLightMode(KeyboardState& state, const std::u16string& name) {
    return state.store->WriteNewCustomLightMode(state.config_profile, name);
}

Status RemoveLightMode(KeyboardState& state, int mode_id) {
    return state.store->WriteCustomLightModeDeleted(mode_id);
}

Status RenameLightMode(KeyboardState& state, int mode_id, const std::u16string& name) {
    return state.store->WriteCustomLightModeName(mode_id, name);
}

Status ChooseLightMode(KeyboardState& state, int mode_id) {
    // Custom light modes share kUploadCustomLightMode with SaveLightModePainting below, so
    // choosing and then saving before the worker runs sends once.
    return QueueWhenStored(state,
                           MakeCurrentCustomLightMode(*state.store, state.config_profile, mode_id),
                           kUploadCustomLightMode);
}

Status SaveLightModePainting(KeyboardState& state, int mode_id,
                             const std::vector<CustomRgbRecord>& entries) {
    // The painting is replaced as a whole by these entries. An empty vector leaves the mode with
    // no key entries.
    return QueueWhenStored(state, state.store->ReplaceCustomModeRgbs(mode_id, entries),
                           kUploadCustomLightMode);
}

Status SetLightModeBrightness(KeyboardState& state, int mode_id, int brightness) {
    // Stored only; no command is queued.
    return state.store->WriteCustomLightModeBrightness(mode_id, brightness);
}

// ---- the light tab's picture ----

Result<std::vector<KeyColour>> ReadBackLayoutColours(const KeyboardState& state) {
    const auto layout = state.Layout();
    std::vector<int32_t> codes;
    codes.reserve(layout->keys.size());
    // One code per layout key, in the layout's order.
    for (const auto& key : layout->keys) codes.push_back(key.code);
    return ReadBackKeyColours(state.Target(), codes, LightIndexMap::FromLayout(*layout));
}

std::u16string ListedLightName(const std::u16string& stored, int language,
                               const std::u16string& default_name, NamedList list) {
    // Two passes. CustomLightDisplayName first maps the stored name, then TranslatedDefaultName
    // maps that result, so a numbered default name of another language also ends up in this
    // language.
    return TranslatedDefaultName(CustomLightDisplayName(stored, language, default_name), language,
                                 default_name, list);
}

}  // namespace brevant
