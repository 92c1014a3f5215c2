/*
 * Builds device targets from the shared keyboard state and swaps its layout under a mutex. Readers
 * get shared pointers, so a replaced layout lives on while they hold it.
 */
#include "app/keyboard_state.h"

namespace brevant {

DeviceTarget KeyboardState::Target() const {
    DeviceTarget target;
    target.manager = devices;
    // The index is read once, and is -1 while no device is matched.
    target.index = device_index.load();
    target.pause_ms = pause_ms;
    target.clock = clock;
    return target;
}

std::shared_ptr<const KeyboardLayout> KeyboardState::Layout() const {
    std::lock_guard lock(layout_mutex_);
    return layout_;
}

void KeyboardState::SetLayout(KeyboardLayout layout) {
    // The replacement is built before the lock is taken, so the allocation happens outside the
    // lock.
    auto replacement = std::make_shared<const KeyboardLayout>(std::move(layout));
    std::lock_guard lock(layout_mutex_);
    layout_ = std::move(replacement);
}

}  // namespace brevant
