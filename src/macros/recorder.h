// Recording a macro from the computer's keyboard: each key press and release becomes a KeyDown
// or KeyUp step, with the pause before it measured, fixed or left out as the macro's delay
// setting says. The key events come from wherever the window gets them (keys/input_keys.h);
// the time between them from a Clock, so tests move it by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "keys/input_keys.h"
#include "protocol/macro_image.h"
#include "store/config_records.h"

namespace brevant {

class Clock;

// The macro's delay_type.
enum class DelayMode { kRecorded = 1, kNone = 2, kFixed = 3 };

// A measured pause longer than this is recorded as this.
inline constexpr int kMaxRecordedDelayMs = 31000;

// How many steps a new recording may take, so that the stored steps and the macros stay inside
// the keyboard's macro budget: 650 - 2 * macros - stored_steps; below 10 refused (text 560),
// below 20 a warning (561).
struct RecordCapacity {
    int capacity = 0;
    enum Verdict { kRefused, kWarn, kOk } verdict = kOk;
};
inline constexpr int kRecordBudgetSteps = 650;
inline constexpr int kRecordRefusedBelow = 10;
inline constexpr int kRecordWarnBelow = 20;
RecordCapacity CheckRecordCapacity(int macros, int stored_steps);

// The keyboard's macro memory as a recording sees it: the other stored macros stay, the
// recorded macro's steps are replaced by what is recorded. A save checks two limits, the
// stored-size rule and the room of the image (inserted pauses included); the recording must
// stop before either would refuse it.
class RecordingRoom {
  public:
    RecordingRoom() = default;  // no limit beyond the recorder's step capacity
    // macros: every stored macro with its steps, in slot order; stored_steps: what the store
    // counts over all macros; recorded: the id of the macro the recording replaces.
    RecordingRoom(std::vector<MacroContent> macros, int stored_steps, int recorded);

    // What the macros take with `steps` as the recorded macro's steps.
    MacroMemoryUsage UsageWith(const std::vector<MacroStep>& steps) const;
    // True when the macros with `steps` and one more recorded event (a pause, the key step and
    // an inserted pause) still fit both limits.
    bool FitsOneMoreEvent(const std::vector<MacroStep>& steps) const;

  private:
    bool limited_ = false;
    std::vector<MacroContent> macros_;
    size_t slot_ = 0;
    int other_steps_ = 0;
};

class MacroRecorder {
  public:
    explicit MacroRecorder(Clock* clock = nullptr);  // null: the real clock
    // A new recording; the steps it appends to should start empty (a recording replaces the
    // macro's steps). The recording is full at `capacity` steps or when `room` has no room for
    // another event, whichever comes first.
    void Start(int capacity, DelayMode mode, int fixed_delay_ms, RecordingRoom room = {});
    // Appends what one event records to `steps`: a pause before it as the mode says (kRecorded:
    // the time since the previous recorded event, at most kMaxRecordedDelayMs, none before the
    // first; kFixed: fixed_delay_ms once `steps` holds a step; kNone: none), then KeyDown or
    // KeyUp with the event's value and its name as desc; record_index = the step's index in
    // `steps`. Mouse events, events without a name and events while not recording record
    // nothing.
    // True when `steps` now holds more than the capacity, or when the room has no room for one
    // more event: the caller stops and says so (562). The steps of that last event stay (the
    // room check leaves space for them). The recorder keeps recording until Stop().
    bool Record(const RawInputEvent& event, std::vector<MacroStep>& steps);
    void Stop();
    bool recording() const { return recording_; }

  private:
    Clock& clock_;
    bool recording_ = false;
    int capacity_ = 0;
    RecordingRoom room_;
    DelayMode mode_ = DelayMode::kRecorded;
    int fixed_delay_ms_ = 0;
    bool has_last_event_ = false;
    int64_t last_event_ms_ = 0;
};

}  // namespace brevant
