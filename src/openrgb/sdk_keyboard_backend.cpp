/*
 * Describes each served keyboard to lighting clients and carries out their requests on it.
 * Controllers() reads every keyboard's stored preset effects and builds the client-facing
 * description. It also records, per keyboard, the key code of each LED in description order.
 * SetLeds relies on that record: it maps a client's flat colour list back to keys and streams the
 * frame to the keyboard's controller. Mode changes either send an effect without storing it or
 * store it first. Every public call holds the backend mutex, so SetKeyboards cannot replace the
 * list while a call is using a keyboard.
 */
#include "openrgb/sdk_keyboard_backend.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/keyboard_session.h"
#include "app/lighting_use_cases.h"
#include "platform/utf.h"
#include "protocol/light_mode.h"

namespace brevant {

namespace {

// Only the client's id and name travel with a request to the keyboard's controller.
LightsClient ClientOf(const SdkClient& client) {
    return LightsClient{client.id, client.name};
}

// Clamps rather than casts, so a large unsigned value stays large: 0xFFFFFFFF becomes 2147483647,
// not -1.
int Setting(uint32_t value) {
    // Out of range values are refused by the effect's checks, not wrapped into range.
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

// An entry index past the catalogue yields a default identity with every field left empty.
SdkKeyboardIdentity IdentifyKeyboard(KeyboardSession& session, size_t entry) {
    SdkKeyboardIdentity identity;
    if (entry >= session.catalogue().entries.size()) return identity;
    const CatalogueEntry& e = session.catalogue().entries[entry];
    identity.name = KeyboardSession::DeviceName(e);
    // The description is the device name followed by a fixed suffix.
    identity.description = identity.name + " keyboard, served by Brevant Driver";
    // Vendor, version, location and serial are filled only when the device list reports info for
    // the entry's device index.
    if (const auto info = session.devices().DeviceInfo(e.device_index)) {
        identity.vendor = Utf16ToUtf8(info->manufacturer);
        char version[8];
        // Four upper-case hex digits of the low 16 bits, e.g. release 0x0102 gives "0102"; the
        // 8-byte buffer holds them and the NUL.
        std::snprintf(version, sizeof(version), "%04X", info->release_number & 0xFFFFu);
        identity.version = version;
        identity.location = info->path;
        identity.serial = Utf16ToUtf8(info->serial_number);
    }
    // Under simulated access the reported path is replaced, whatever the device info said.
    if (session.simulated_access()) identity.location = "simulated";
    return identity;
}

// Each setting is copied only when the effect offers it, so unset fields in the returned change
// leave the stored value alone.
PresetChange PresetChangeFromSdkMode(int effect, const SdkMode& mode) {
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    PresetChange change;
    if (offers.colour) {
        // Random colour mode turns the effect colourful; a specific mode with no colours changes
        // neither field.
        if (mode.colour_mode == kSdkColourModeRandom) {
            change.colourful = true;
        } else if (mode.colour_mode == kSdkColourModeSpecific && !mode.colours.empty()) {
            change.colourful = false;
            // Only the first colour is used, with its top byte dropped.
            change.colour = mode.colours.front() & 0xFFFFFFu;
        }
    }
    if (offers.brightness) change.brightness = Setting(mode.brightness);
    if (offers.speed) change.speed = Setting(mode.speed);
    // Direction is taken only for effects with at least one allowed direction.
    if (offers.direction_mask != 0) change.direction = Setting(mode.direction);
    return change;
}

void SdkKeyboardBackend::SetKeyboards(std::vector<ServedKeyboard> keyboards) {
    std::lock_guard lock(mutex_);
    keyboards_ = std::move(keyboards);
    // Codes are cleared rather than kept, because they belong to the previous list's order;
    // SetLeds fails until Controllers() rebuilds them.
    led_codes_.assign(keyboards_.size(), {});
}

std::vector<SdkController> SdkKeyboardBackend::Controllers() {
    std::lock_guard lock(mutex_);
    std::vector<SdkController> controllers;
    // Rebuilt on each description, so SetLeds always matches the LED order clients were last
    // given.
    led_codes_.assign(keyboards_.size(), {});
    for (size_t k = 0; k < keyboards_.size(); ++k) {
        const ServedKeyboard& served = keyboards_[k];
        std::vector<SdkPresetState> presets;
        // Effects are numbered from 1; a row that cannot be read leaves a default preset in its
        // place so the list stays kSdkPresetCount long.
        for (int effect = 1; effect <= kSdkPresetCount; ++effect) {
            const auto row = ReadPresetEffect(*served.state, effect);
            SdkPresetState preset;
            if (row) {
                preset.colour = row->colour();
                preset.colourful = row->colourful();
                preset.brightness = row->brightness();
                preset.speed = row->speed();
                preset.direction = row->direction();
            }
            presets.push_back(preset);
        }
        auto built = BuildSdkKeyboard(*served.state->Layout(), served.identity, presets);
        if (!built) {
            std::fprintf(stderr, "brevant-driver: %s is not served: %s\n",
                         served.identity.name.c_str(), built.reason().c_str());
            // Its place stays, so the numbers clients use keep naming the same keyboards.
            SdkController empty;
            empty.name = served.identity.name;
            controllers.push_back(std::move(empty));
            continue;
        }
        SdkController controller = std::move(*built);
        // A keyboard that could not be built keeps an empty code list, so only an empty colour
        // list matches it in SetLeds.
        std::vector<int32_t>& codes = led_codes_[k];
        for (const SdkLed& led : controller.leds) codes.push_back(static_cast<int32_t>(led.value));
        // The colours last given by a client, by key.
        for (const FrameKey& key : served.controller->ClientColours()) {
            // Linear search by key code; client colours for keys that are not among the LEDs are
            // dropped.
            const auto at = std::find(codes.begin(), codes.end(), key.code);
            if (at != codes.end()) controller.colours[size_t(at - codes.begin())] = key.colour;
        }
        const LightsNow lights = served.controller->Lights();
        // While a client holds the lights it reports what that client chose. Otherwise it reports
        // the keyboard's selected preset, falling back to direct mode when none is selected or it
        // is out of range.
        if (lights.holder == LightsHolder::kClient) {
            controller.active_mode = lights.direct ? kSdkDirectMode : lights.effect;
        } else {
            const auto selected = ReadSelectedPresetEffect(*served.state);
            controller.active_mode = selected && *selected >= 1 && *selected <= kSdkPresetCount
                                         ? *selected
                                         : kSdkDirectMode;
        }
        controllers.push_back(std::move(controller));
    }
    return controllers;
}

Status SdkKeyboardBackend::SetLeds(uint32_t controller, const std::vector<uint32_t>& colours,
                                   const SdkClient& client) {
    std::lock_guard lock(mutex_);
    // Both sizes are checked because led_codes_ follows keyboards_ only after SetKeyboards or
    // Controllers.
    if (controller >= keyboards_.size() || controller >= led_codes_.size()) {
        return Status::Fail(ErrorCode::kNotFound, "no such controller");
    }
    const std::vector<int32_t>& codes = led_codes_[controller];
    // The count must equal the LEDs last described, e.g. a description with 104 LEDs accepts only
    // 104 colours.
    if (colours.size() != codes.size()) {
        return Status::Fail(ErrorCode::kInvalidArgument, "the colours do not match the LEDs");
    }
    frame_.resize(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        // Each LED becomes a steady key of its own code and the colour's low 24 bits.
        frame_[i] = FrameKey{codes[i], colours[i] & 0xFFFFFFu, kKeyEffectSteady, 0};
    }
    // The frame goes to the controller with the lock still held, which is why frame_ can be shared
    // across calls.
    keyboards_[controller].controller->ClientFrame(ClientOf(client), frame_);
    return Status::Ok();
}

Status SdkKeyboardBackend::UpdateMode(uint32_t controller, int32_t mode_index,
                                      const SdkMode& mode, const SdkClient& client) {
    return ChangeMode(controller, mode_index, mode, client, false);
}

Status SdkKeyboardBackend::SaveMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                                    const SdkClient& client) {
    return ChangeMode(controller, mode_index, mode, client, true);
}

Status SdkKeyboardBackend::ChangeMode(uint32_t controller, int32_t mode_index,
                                      const SdkMode& mode, const SdkClient& client, bool save) {
    std::lock_guard lock(mutex_);
    if (controller >= keyboards_.size()) {
        return Status::Fail(ErrorCode::kNotFound, "no such controller");
    }
    ServedKeyboard& served = keyboards_[controller];
    // Direct mode takes the lights for the client's per-key frames and does not look at the mode's
    // settings.
    if (mode_index == kSdkDirectMode) {
        // The per-key colours are the client's own: nothing to store.
        served.controller->ClientStarts(ClientOf(client), true);
        return Status::Ok();
    }
    if (mode_index < 1 || mode_index > kSdkPresetCount) {
        return Status::Fail(ErrorCode::kInvalidArgument, "no such mode");
    }
    const int effect = mode_index;
    const PresetChange change = PresetChangeFromSdkMode(effect, mode);
    if (save) {
        // Stored and queued as the lighting effects tab does it; the tab shows it.
        const auto stored = ChangePresetEffect(*served.state, effect, change);
        if (!stored) return stored.status();
        // Storing comes first; only if it succeeds does the client take the lights with the effect
        // and the store is marked as done here.
        served.controller->ClientStarts(ClientOf(client), false, effect);
        served.controller->StoreChangedHere();
        return Status::Ok();
    }
    // Not saved: the stored row is merged with the client's change into a record that is sent but
    // not stored.
    const auto row = ReadPresetEffect(*served.state, effect);
    if (!row) return row.status();
    const auto record = ChangedPresetRecord(effect, *row, change);
    if (!record) return record.status();
    served.controller->ClientPreset(ClientOf(client), effect, *record);
    return Status::Ok();
}

void SdkKeyboardBackend::ClientGone(const SdkClient& client) {
    std::lock_guard lock(mutex_);
    // Every keyboard is told, whether or not this client used it, and each decides by the client
    // id.
    for (ServedKeyboard& served : keyboards_) served.controller->ClientGone(client.id);
}

}  // namespace brevant
