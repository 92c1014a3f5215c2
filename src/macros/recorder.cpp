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

MacroRecorder::MacroRecorder(Clock* clock) : clock_(ClockOr(clock)) {}

void MacroRecorder::Start(int capacity, DelayMode mode, int fixed_delay_ms) {
    recording_ = true;
    capacity_ = capacity;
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
            if (!steps.empty()) steps.push_back(DelayStep(fixed_delay_ms_, steps.size()));
            break;
        case DelayMode::kNone:
            break;
    }

    const auto type = event.up != 0 ? MacroStepType::kKeyUp : MacroStepType::kKeyDown;
    steps.push_back(MakeStep(type, event.value, event.name, steps.size()));
    return steps.size() > static_cast<size_t>(std::max(capacity_, 0));
}

}  // namespace brevant
