// What the keyboard window's pages share: the keyboard's state (store, layout, device target,
// command queue) and the window's texts and hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <memory>

#include "app/keyboard_state.h"
#include "platform/focus_source.h"
#include "platform/result.h"

namespace lumo {
class MWindow;
}

namespace brevant::ui {

class ExchangeJob;

// The window's view of the keyboard: the core state with what the pages need of the window.
struct KeyboardContext : KeyboardState {
    lumo::MWindow* window = nullptr;       // the keyboard window
    lumo::MWindow* main_window = nullptr;  // its parent, owner of message boxes

    // Export and import, one at a time off the window thread (window thread only).
    ExchangeJob* exchange = nullptr;

    // A "KB.DIALOG" text in the interface language.
    std::function<std::u16string(int number)> text;

    // Set by the window: every tab's layer buttons show the layer; both Fn switch controls
    // (key tab buttons, settings combo) show the value.
    std::function<void(int layer)> show_layer;
    // The user chose a layer on one of the tabs' layer buttons (0 base, 1 Fn).
    std::function<void(int layer)> select_layer;
    std::function<void(int value)> show_fn_switch;

    // Says why something the user just did failed (window thread): a message box.
    std::function<void(const Status& status)> show_error;
    // Says that something the user just did was done (window thread): a short line in the
    // status line, gone after a few seconds or when a problem is shown there.
    std::function<void(const std::u16string& text)> show_notice;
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
};

}  // namespace brevant::ui
