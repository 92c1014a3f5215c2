// The state of one keyboard that its front ends and its worker share: the keyboard's store,
// devices and layout, the command queue, and what is chosen now (the tab, the key profile and
// layer shown, the interface language).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/keyboard_settings.h"
#include "app/keyboard_worker.h"
#include "files/keyboard_layout.h"
#include "protocol/report_frame.h"

namespace brevant {

class ConfigStore;
class HidDeviceManager;
class Clock;

struct KeyboardState {
    ConfigStore* store = nullptr;
    HidDeviceManager* devices = nullptr;
    Clock* clock = nullptr;  // the transfers' clock; null: the real one
    std::string program_folder;
    int pause_ms = 10;
    // The t_configdata slot of every option and of "tab_item"; never changed.
    int config_profile = 1;

    std::atomic<int> device_index{-1};
    std::atomic<int> current_tab{0};
    // The key profile shown and uploaded, and the Fn layer shown (0 base, 1 Fn).
    std::atomic<int> key_profile{1};
    std::atomic<int> fn_layer{0};
    std::atomic<int> language{1033};

    CommandQueue queue;
    // The system options as shown and sent (kept under config_profile).
    KeyboardSettings settings{1};

    DeviceTarget Target() const;

    // The layout is read by the worker (uploads) and replaced by the window (reload); a
    // replacement never changes a layout someone is reading.
    std::shared_ptr<const KeyboardLayout> Layout() const;
    void SetLayout(KeyboardLayout layout);

  private:
    mutable std::mutex layout_mutex_;
    std::shared_ptr<const KeyboardLayout> layout_ = std::make_shared<KeyboardLayout>();
};

}  // namespace brevant
