// One keyboard without a window: its state over the session's store and devices and a controller
// whose worker carries out what lighting programs send. It has no tabs, so its start loads and
// resends nothing; stopping keeps what did not go through for the next start, as a window does.
#pragma once

#include <cstddef>
#include <memory>

#include "app/keyboard_controller.h"
#include "app/keyboard_state.h"
#include "platform/result.h"

namespace brevant {

class Clock;
class KeyboardSession;

class HeadlessKeyboard final : private KeyboardObserver {
  public:
    // The catalogue entry's store and layout (an error when they cannot be opened). clock: the
    // worker's and the transfers' clock; null: the real one.
    static Result<std::unique_ptr<HeadlessKeyboard>> Open(KeyboardSession& session, size_t entry,
                                                          Clock* clock = nullptr);
    ~HeadlessKeyboard() override;
    HeadlessKeyboard(const HeadlessKeyboard&) = delete;
    HeadlessKeyboard& operator=(const HeadlessKeyboard&) = delete;

    size_t entry() const { return entry_; }
    KeyboardState& state() { return state_; }
    KeyboardController& controller() { return *controller_; }

    // After a rescan: the entry's device index now (-1: not connected; the worker then waits).
    void SetDeviceIndex(int index) { state_.device_index = index; }
    void Start();
    // Stops the worker (the job under way may take KeyboardWorker::kStopWaitMs); false when it
    // did not end in time.
    bool Stop();

  private:
    HeadlessKeyboard(size_t entry, Clock* clock) : entry_(entry), clock_(clock) {}
    void StatusChanged(const std::string& shown) override { (void)shown; }

    size_t entry_;
    Clock* clock_;
    KeyboardState state_;
    std::unique_ptr<KeyboardController> controller_;
    bool started_ = false;
};

}  // namespace brevant
