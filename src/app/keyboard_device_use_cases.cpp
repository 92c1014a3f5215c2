/*
 * Wraps the device-side work of the keyboard window. KeyActionListener hands the session's
 * transport and the action callback to a DeviceListener, and re-aims it at the current device on
 * Restart. The firmware functions compare the device's release with an offered version, and hand
 * the keyboard to an updater process.
 */
#include "app/keyboard_device_use_cases.h"

#include "app/keyboard_features.h"
#include "app/keyboard_session.h"
#include "device/device_listener.h"
#include "device/hid_device_manager.h"
#include "platform/process.h"

namespace brevant {

KeyActionListener::KeyActionListener(KeyboardSession& session,
                                     std::function<void(int action)> on_action)
    : listener_(std::make_unique<DeviceListener>(session.transport(), std::move(on_action))) {}

KeyActionListener::~KeyActionListener() = default;

bool KeyActionListener::Restart(const KeyboardState& state) {
    if (state.devices != nullptr) {
        // When the device manager gives no info for the index, SetIds is skipped and the listener
        // keeps the ids it last had.
        if (const auto info = state.devices->DeviceInfo(state.device_index.load())) {
            listener_->SetIds(info->vid, info->pid);
        }
    }
    return listener_->Restart();
}

void KeyActionListener::Stop() { listener_->Stop(); }

bool KeyActionListener::listening() const { return listener_->listening(); }

FirmwareOffer CheckFirmwareOffer(const KeyboardState& state, const std::string& offered_version) {
    uint32_t release = 0;
    // A missing device manager and a failed version read both count as no keyboard.
    if (state.devices == nullptr ||
        !state.devices->GetDeviceVersion(state.device_index.load(), release)) {
        return FirmwareOffer::kNoKeyboard;
    }
    return OfferedFirmwareIsNewer(release, offered_version) ? FirmwareOffer::kNewer
                                                            : FirmwareOffer::kCurrent;
}

Result<int> StartFirmwareUpdater(
    KeyboardState& state, const std::vector<std::string>& argv,
    const std::function<Result<int>(const std::vector<std::string>&)>& spawn) {
    // Devices close before the spawn so the updater can open the keyboard itself.
    if (state.devices != nullptr) state.devices->CloseAllDevices();
    // A given spawn function replaces SpawnProcess, which lets the caller substitute its own
    // launcher.
    Result<int> started = spawn ? spawn(argv) : [&]() -> Result<int> {
        auto pid = SpawnProcess(argv);
        if (!pid) return Result<int>::Fail(pid.status());
        return static_cast<int>(*pid);
    }();
    // Only a failed start reopens the devices here; after a successful start they stay closed
    // until RescanDevices runs.
    if (!started) RescanDevices(state);
    return started;
}

void RescanDevices(KeyboardState& state) {
    if (state.devices != nullptr) state.devices->Rescan();
}

}  // namespace brevant
