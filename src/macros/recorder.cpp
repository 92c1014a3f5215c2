/*
 * Turns keyboard events into macro steps while watching two limits: the step capacity that
 * CheckRecordCapacity works out and the keyboard memory that RecordingRoom models. Start takes the
 * settings and a room, and Stop ends the recording. Each Record call appends an optional pause and
 * a key step to the caller's vector and reports when the recording is full. RecordingRoom keeps
 * its own copy of the stored macros with the recorded one emptied, and re-measures all of them
 * against the current steps on each event.
 */
#include "macros/recorder.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/utf.h"
#include "protocol/macro_image.h"

namespace brevant {
namespace {

MacroStep MakeStep(MacroStepType type, int value, std::u16string desc, size_t index) {
    MacroStep step;
    step.type = static_cast<int>(type);
    step.value = value;
    step.desc = std::move(desc);
    step.record_index = static_cast<int>(index);
    return step;
}

MacroStep DelayStep(int ms, size_t index) {
    return MakeStep(MacroStepType::kDelay, ms, Utf8ToUtf16(std::to_string(ms)), index);
}

}  // namespace

RecordCapacity CheckRecordCapacity(int macros, int stored_steps) {
    RecordCapacity result;
    // Each macro costs 2 from the budget. For example, 5 macros and 560 stored steps give 80 (ok),
    // while 12 macros and 620 give 6 (refused). The capacity can go negative.
    result.capacity = kRecordBudgetSteps - 2 * macros - stored_steps;
    if (result.capacity < kRecordRefusedBelow) {
        result.verdict = RecordCapacity::kRefused;
    } else if (result.capacity < kRecordWarnBelow) {
        result.verdict = RecordCapacity::kWarn;
    } else {
        result.verdict = RecordCapacity::kOk;
    }
    return result;
}

RecordingRoom::RecordingRoom(std::vector<MacroContent> macros, int stored_steps, int recorded)
    : limited_(true), macros_(std::move(macros)), other_steps_(stored_steps) {
    slot_ = macros_.size();
    for (size_t i = 0; i < macros_.size(); ++i) {
        if (macros_[i].macro_id != recorded) continue;
        slot_ = i;
        // The recorded macro's stored steps leave the count because the recording replaces them.
        // An id not found is appended at the end as an empty slot.
        other_steps_ -= static_cast<int>(macros_[i].steps.size());
        macros_[i].steps.clear();
    }
    if (slot_ == macros_.size()) macros_.push_back(MacroContent{recorded, {}});
}

MacroMemoryUsage RecordingRoom::UsageWith(const std::vector<MacroStep>& steps) const {
    // Only the recorded macro changes: the others are measured as they are stored.
    std::vector<MacroContent> macros = macros_;
    macros[slot_].steps = steps;
    return MeasureMacroMemory(macros, other_steps_ + static_cast<int>(steps.size()));
}

bool RecordingRoom::FitsOneMoreEvent(const std::vector<MacroStep>& steps) const {
    if (!limited_) return true;
    constexpr int kEventSteps = 2;  // a pause and the key step
    constexpr int kEventUnits = 3;  // those, and a pause the image inserts before the key
    const MacroMemoryUsage usage = UsageWith(steps);
    // While there are no steps yet, the block check also reserves kMacroBlockHeaderBytes.
    const int header = steps.empty() ? static_cast<int>(kMacroBlockHeaderBytes) : 0;
    // Admission counts 4 bytes per step. For example, 1288 of 1300 used leaves 12, which is enough
    // for the event's 8.
    return usage.admission_bytes + kEventSteps * 4 <= usage.admission_budget_bytes &&
           usage.block_bytes + header + kEventUnits * static_cast<int>(kMacroUnitBytes) <=
               usage.block_budget_bytes;
}

MacroRecorder::MacroRecorder(Clock* clock) : clock_(ClockOr(clock)) {}

void MacroRecorder::Start(int capacity, DelayMode mode, int fixed_delay_ms, RecordingRoom room) {
    recording_ = true;
    capacity_ = capacity;
    room_ = std::move(room);
    mode_ = mode;
    fixed_delay_ms_ = fixed_delay_ms;
    has_last_event_ = false;
    last_event_ms_ = 0;
}

void MacroRecorder::Stop() {
    recording_ = false;
    has_last_event_ = false;
}

bool MacroRecorder::Record(const RawInputEvent& event, std::vector<MacroStep>& steps) {
    if (!recording_ || event.kind != kRawInputKeyboard || event.name.empty()) return false;

    switch (mode_) {
        case DelayMode::kRecorded: {
            const int64_t now_ms = clock_.NowMs();
            if (has_last_event_) {
                const int64_t waited_ms =
                    std::clamp<int64_t>(now_ms - last_event_ms_, 0, kMaxRecordedDelayMs);
                steps.push_back(DelayStep(static_cast<int>(waited_ms), steps.size()));
            }
            has_last_event_ = true;
            last_event_ms_ = now_ms;
            break;
        }
        case DelayMode::kFixed:
            // No pause goes before the first step of the vector.
            if (!steps.empty()) steps.push_back(DelayStep(fixed_delay_ms_, steps.size()));
            break;
        case DelayMode::kNone:
            break;
    }

    const auto type = event.up != 0 ? MacroStepType::kKeyUp : MacroStepType::kKeyDown;
    steps.push_back(MakeStep(type, event.value, event.name, steps.size()));
    // Fullness is judged after the event's steps are appended, so they stay. A negative capacity
    // counts as 0, so any step exceeds it.
    return steps.size() > static_cast<size_t>(std::max(capacity_, 0)) ||
           !room_.FitsOneMoreEvent(steps);
}

}  // namespace brevant
