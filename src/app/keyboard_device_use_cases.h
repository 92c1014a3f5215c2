// What the keyboard window does with the keyboard's device beyond the worker's transfers: the
// listener for keys with a computer-side action, and the hand-over to the firmware updater.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keyboard_state.h"
#include "platform/result.h"

namespace brevant {

class DeviceListener;
class KeyboardSession;

// Reads the keys with a computer-side action the keyboard reports on its vendor collection, on a
// thread of its own; `on_action` runs there.
class KeyActionListener {
  public:
    KeyActionListener(KeyboardSession& session, std::function<void(int action)> on_action);
    ~KeyActionListener();  // stops
    KeyActionListener(const KeyActionListener&) = delete;
    KeyActionListener& operator=(const KeyActionListener&) = delete;

    // Listens to the keyboard the state names (its ids stay those of the last keyboard seen
    // while it is away). Returns whether it listens.
    bool Restart(const KeyboardState& state);
    void Stop();
    bool listening() const;

  private:
    std::unique_ptr<DeviceListener> listener_;
};

// The firmware update button: whether the keyboard is there and the offered firmware newer.
enum class FirmwareOffer { kNoKeyboard, kCurrent, kNewer };
FirmwareOffer CheckFirmwareOffer(const KeyboardState& state, const std::string& offered_version);

// Runs the firmware updater with the devices closed (it opens the keyboard itself): returns its
// process id. When it cannot start, the devices open again and nothing changes.
Result<int> StartFirmwareUpdater(
    KeyboardState& state, const std::vector<std::string>& argv,
    const std::function<Result<int>(const std::vector<std::string>&)>& spawn);
// The updater has ended: the devices are looked for again.
void RescanDevices(KeyboardState& state);

}  // namespace brevant
