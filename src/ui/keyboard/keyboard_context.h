// What the keyboard window's pages share: the window, its keyboard (store, layout, device
// target, texts), the command queue and the state the worker reads when a job runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/keyboard_worker.h"
#include "files/keyboard_layout.h"
#include "protocol/report_frame.h"

namespace lumo {
class MWindow;
}

namespace brevant {
class ConfigStore;
class HidDeviceManager;
class Clock;
}  // namespace brevant

namespace brevant::ui {

struct KeyboardContext {
    lumo::MWindow* window = nullptr;       // the keyboard window
    lumo::MWindow* main_window = nullptr;  // its parent, owner of message boxes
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

    // A "KB.DIALOG" text in the interface language.
    std::function<std::u16string(int number)> text;

    // Set by the window: every tab's layer buttons show the layer; both Fn switch controls
    // (key tab buttons, settings combo) show the value.
    std::function<void(int layer)> show_layer;
    std::function<void(int value)> show_fn_switch;

    DeviceTarget Target() const;

    // The layout is read by the worker (uploads) and replaced by the window (reload).
    KeyboardLayout Layout() const;
    void SetLayout(KeyboardLayout layout);

  private:
    mutable std::mutex layout_mutex_;
    KeyboardLayout layout_;
};

// The name a list shows for a stored default name of another language (text 150 with the rest
// of the name); other names as stored. Language 1033 translates the Chinese default names,
// 2052 and 1028 the English ones, the longer prefix first.
std::u16string DisplayName(const std::u16string& stored, int language,
                           const std::u16string& default_name, bool translate_default_profile);

}  // namespace brevant::ui
