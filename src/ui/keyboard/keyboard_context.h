// What the keyboard window's pages share: the window, its keyboard (store, layout, device
// target, texts), the command queue and the state the worker reads when a job runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <memory>

#include "app/keyboard_settings.h"
#include "app/keyboard_worker.h"
#include "files/keyboard_layout.h"
#include "platform/focus_source.h"
#include "platform/result.h"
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

class ExchangeJob;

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
    // The system options as shown and sent (kept under config_profile).
    KeyboardSettings settings{1};
    // Export and import, one at a time off the window thread (window thread only).
    ExchangeJob* exchange = nullptr;

    // A "KB.DIALOG" text in the interface language.
    std::function<std::u16string(int number)> text;

    // Set by the window: every tab's layer buttons show the layer; both Fn switch controls
    // (key tab buttons, settings combo) show the value.
    std::function<void(int layer)> show_layer;
    std::function<void(int value)> show_fn_switch;

    // Says why something the user just did failed (window thread): a message box.
    std::function<void(const Status& status)> show_error;
    // The outcome of a job that runs without the user waiting on it (any thread): a failure
    // stays in the window's status line until the same job succeeds. Jobs are worker commands
    // or the JobKey values.
    std::function<void(int job, const Status& status)> job_status;

    // Per-application key profiles, kept by the window.
    struct FocusFollowing {
        // Whether this session can tell the focused window (the reason when not).
        std::function<Status()> available;
        // Whether switching is on.
        std::function<bool()> on;
        // Stores the setting and starts or stops following; the keyboard gets the right key
        // tables either way.
        std::function<Status(bool on)> set;
        // The applications with a window now.
        std::function<Result<std::vector<FocusedWindow>>()> applications;
    };
    FocusFollowing focus;

    DeviceTarget Target() const;

    // The layout is read by the worker (uploads) and replaced by the window (reload); a
    // replacement never changes a layout someone is reading.
    std::shared_ptr<const KeyboardLayout> Layout() const;
    void SetLayout(KeyboardLayout layout);

  private:
    mutable std::mutex layout_mutex_;
    std::shared_ptr<const KeyboardLayout> layout_ = std::make_shared<KeyboardLayout>();
};

}  // namespace brevant::ui
