/*
 * Checks MacroRecorder, which turns raw keyboard events timed by a clock into macro steps, and
 * CheckRecordCapacity, which says how many steps a new recording may add. A recording runs from
 * Start to Stop. Start takes the capacity, the delay mode, the fixed pause and optionally a
 * RecordingRoom. Each Record call appends to the caller's list and returns true once a limit is
 * passed. A ManualClock is moved by hand, so every pause is exact.
 */
#include "macros/recorder.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "protocol/macro_image.h"

namespace brevant {
namespace {

// The second field is 1 for a release and 0 for a press.
RawInputEvent Key(int vk, const char16_t* name, bool up) {
    return RawInputEvent{kRawInputKeyboard, up ? 1 : 0, vk, name};
}
const RawInputEvent kPressA = Key(65, u"A", false);
const RawInputEvent kReleaseA = Key(65, u"A", true);
const RawInputEvent kPressShift = Key(160, u"Shift", false);
const RawInputEvent kMouseLeft = RawInputEvent{kRawInputMouse, 0, 1, u"mouse_left"};
// Its empty name makes the recorder skip it, as it skips mouse events.
const RawInputEvent kNameless = Key(173, u"", false);

struct Expected {
    MacroStepType type;
    int value;
    const char16_t* desc;
};

// One event at a time on the clock.
struct Timed {
    int64_t at_ms;
    RawInputEvent event;
};

// Checks the count first, so the loop never indexes past either list. record_index must equal the
// position, numbering the steps 0, 1, 2 in order.
void ExpectSteps(const std::vector<MacroStep>& steps, const std::vector<Expected>& expected,
                 const char* rule) {
    ASSERT_EQ(steps.size(), expected.size()) << rule;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].type, static_cast<int>(expected[i].type)) << rule << ", step " << i;
        EXPECT_EQ(steps[i].value, expected[i].value) << rule << ", step " << i;
        EXPECT_EQ(steps[i].desc, expected[i].desc) << rule << ", step " << i;
        EXPECT_EQ(steps[i].record_index, static_cast<int>(i)) << rule << ", step " << i;
    }
}

// Recorded mode stores the clock gap capped at 31,000 ms, so 41,000 − 1,000 = 40,000 becomes
// 31,000, and the delay's desc is its value as text. Fixed mode stores the fixed value whatever
// the gap, and none stores events only. Skipped events do not restart the pause: A down at 1,000
// and up at 1,085 give 85 despite events at 1,040 and 1,050.
TEST(MacroRecorder, PausesAsTheDelayModeSays) {
    using T = MacroStepType;
    const struct {
        const char* rule;
        DelayMode mode;
        int fixed_delay_ms;
        std::vector<Timed> events;
        std::vector<Expected> steps;
    } rows[] = {
        {"recorded: the time between the events, none before the first",
         DelayMode::kRecorded,
         10,
         {{1000, kPressA}, {1085, kReleaseA}},
         {{T::kKeyDown, 65, u"A"}, {T::kDelay, 85, u"85"}, {T::kKeyUp, 65, u"A"}}},
        {"recorded: a pause longer than 31 s is recorded as 31,000 ms",
         DelayMode::kRecorded,
         10,
         {{1000, kPressA}, {41000, kReleaseA}, {72001, kPressShift}},
         {{T::kKeyDown, 65, u"A"},
          {T::kDelay, 31000, u"31000"},
          {T::kKeyUp, 65, u"A"},
          {T::kDelay, 31000, u"31000"},
          {T::kKeyDown, 160, u"Shift"}}},
        {"recorded: a clock at 0 for the first event still measures the next",
         DelayMode::kRecorded,
         10,
         {{0, kPressA}, {70, kReleaseA}},
         {{T::kKeyDown, 65, u"A"}, {T::kDelay, 70, u"70"}, {T::kKeyUp, 65, u"A"}}},
        {"recorded: events at the same moment get a pause of 0",
         DelayMode::kRecorded,
         10,
         {{500, kPressShift}, {500, kPressA}},
         {{T::kKeyDown, 160, u"Shift"}, {T::kDelay, 0, u"0"}, {T::kKeyDown, 65, u"A"}}},
        {"recorded: mouse and nameless events neither record nor restart the pause",
         DelayMode::kRecorded,
         10,
         {{1000, kPressA}, {1040, kMouseLeft}, {1050, kNameless}, {1085, kReleaseA}},
         {{T::kKeyDown, 65, u"A"}, {T::kDelay, 85, u"85"}, {T::kKeyUp, 65, u"A"}}},
        {"recorded: a held key's repeated presses are recorded like any other",
         DelayMode::kRecorded,
         10,
         {{1000, kPressA}, {1500, kPressA}, {1533, kPressA}},
         {{T::kKeyDown, 65, u"A"},
          {T::kDelay, 500, u"500"},
          {T::kKeyDown, 65, u"A"},
          {T::kDelay, 33, u"33"},
          {T::kKeyDown, 65, u"A"}}},
        {"fixed: the fixed pause before every event but the first, whatever the clock",
         DelayMode::kFixed,
         50,
         {{1000, kPressA}, {40000, kReleaseA}},
         {{T::kKeyDown, 65, u"A"}, {T::kDelay, 50, u"50"}, {T::kKeyUp, 65, u"A"}}},
        {"none: the events alone",
         DelayMode::kNone,
         50,
         {{1000, kPressA}, {1085, kReleaseA}, {1090, kMouseLeft}},
         {{T::kKeyDown, 65, u"A"}, {T::kKeyUp, 65, u"A"}}},
        {"mouse clicks alone leave no step",
         DelayMode::kFixed,
         50,
         {{1000, kMouseLeft}, {1010, RawInputEvent{kRawInputMouse, 1, 1, u"mouse_left"}}},
         {}},
    };
    for (const auto& row : rows) {
        // A fresh clock and recorder per row, so no pause carries over from the row before.
        ManualClock clock;
        MacroRecorder recorder(&clock);
        recorder.Start(100, row.mode, row.fixed_delay_ms);
        std::vector<MacroStep> steps;
        for (const auto& timed : row.events) {
            // Advancing by the difference puts NowMs at the event's time; each row lists its times
            // in rising order.
            clock.Advance(timed.at_ms - clock.NowMs());
            // Capacity 100 is above every row's step count, so Record must return false each time.
            EXPECT_FALSE(recorder.Record(timed.event, steps)) << row.rule;
        }
        ExpectSteps(steps, row.steps, row.rule);
    }
}

TEST(MacroRecorder, RecordsOnlyBetweenStartAndStop) {
    ManualClock clock(1000);
    MacroRecorder recorder(&clock);
    std::vector<MacroStep> steps;
    EXPECT_FALSE(recorder.recording());
    // Before Start, Record adds nothing.
    recorder.Record(kPressA, steps);
    EXPECT_TRUE(steps.empty());

    recorder.Start(100, DelayMode::kRecorded, 10);
    EXPECT_TRUE(recorder.recording());
    recorder.Record(kPressA, steps);
    recorder.Stop();
    EXPECT_FALSE(recorder.recording());
    clock.Advance(20);
    // After Stop this release, 20 ms later, is dropped, leaving only the press.
    recorder.Record(kReleaseA, steps);
    ExpectSteps(steps, {{MacroStepType::kKeyDown, 65, u"A"}}, "stopped");

    // A new recording starts without a pause, however long ago the last one ended.
    steps.clear();
    clock.Advance(5000);
    recorder.Start(100, DelayMode::kRecorded, 10);
    recorder.Record(kReleaseA, steps);
    ExpectSteps(steps, {{MacroStepType::kKeyUp, 65, u"A"}}, "restarted");
}

TEST(MacroRecorder, SaysWhenTheStepsPassTheCapacity) {
    const struct {
        const char* rule;
        DelayMode mode;
        int events_until_full;  // the event after which the steps first exceed 30
    } rows[] = {
        // One step for the first event, then a pause and the event: 1 + 2 * 15 = 31.
        {"recorded pauses", DelayMode::kRecorded, 16},
        {"fixed pauses", DelayMode::kFixed, 16},
        {"no pauses", DelayMode::kNone, 31},
    };
    for (const auto& row : rows) {
        ManualClock clock(1000);
        MacroRecorder recorder(&clock);
        // Capacity 30; Record returns true on the event that takes the list past 30 and still
        // appends it. Without pauses each event is one step, so event 31 is the first to pass.
        recorder.Start(30, row.mode, 25);
        std::vector<MacroStep> steps;
        for (int i = 1; i < row.events_until_full; ++i) {
            clock.Advance(10);
            // Alternates pressing and releasing A 10 ms apart, so each recorded pause is 10, never
            // 0 and never capped.
            ASSERT_FALSE(recorder.Record(i % 2 != 0 ? kPressA : kReleaseA, steps))
                << row.rule << ", event " << i << ", " << steps.size() << " steps";
        }
        EXPECT_LE(steps.size(), 30u) << row.rule;
        clock.Advance(10);
        // Shift's press, value 160, becomes the 31st step, record_index 30.
        EXPECT_TRUE(recorder.Record(kPressShift, steps)) << row.rule;
        ASSERT_EQ(steps.size(), 31u) << row.rule;
        // The event that passed the capacity stays, with its pause.
        EXPECT_EQ(steps.back().value, 160) << row.rule;
        EXPECT_EQ(steps.back().record_index, 30) << row.rule;
    }
}

// The rows fit capacity = 650 − stored steps − 2 × macros, for example 650 − 600 − 20 = 30 and 650
// − 500 − 200 = −50. In these rows 20 or more is kOk, 10 to 19 kWarn and 9 or less kRefused.
TEST(RecordCapacity, RoomLeftInTheMacroBudget) {
    const struct {
        int macros;
        int stored_steps;
        int capacity;
        RecordCapacity::Verdict verdict;
    } rows[] = {
        {10, 600, 30, RecordCapacity::kOk},     {10, 620, 10, RecordCapacity::kWarn},
        {10, 622, 8, RecordCapacity::kRefused}, {0, 0, 650, RecordCapacity::kOk},
        {0, 630, 20, RecordCapacity::kOk},      {0, 631, 19, RecordCapacity::kWarn},
        {0, 641, 9, RecordCapacity::kRefused},  {100, 500, -50, RecordCapacity::kRefused},
    };
    for (const auto& row : rows) {
        const RecordCapacity result = CheckRecordCapacity(row.macros, row.stored_steps);
        EXPECT_EQ(result.capacity, row.capacity) << row.macros << " macros, " << row.stored_steps;
        EXPECT_EQ(result.verdict, row.verdict) << row.macros << " macros, " << row.stored_steps;
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

TEST(MacroRecorder, StopsAtTheTightestLimitASaveAppliesAndWhatItRecordedFits) {
    // Another macro already takes some of the memory; the recording replaces macro 2's steps.
    std::vector<MacroStep> other;
    for (int i = 0; i < 40; ++i) other.push_back({0, 1, i % 2 == 0 ? 2 : 3, i, 65, u"A"});
    const std::vector<MacroContent> stored = {{1, other}, {2, {{0, 2, 2, 0, 66, u"B"}}}};
    // Macro 1's 40 steps plus macro 2's one.
    const int stored_steps = 41;
    const struct {
        const char* rule;
        DelayMode mode;
        int fixed_delay_ms;
        MacroImageStatus limit_before;  // what a save refused when recording ran to its capacity
    } rows[] = {
        {"no pauses: the image (inserted pauses) is the limit", DelayMode::kNone, 0,
         MacroImageStatus::kImageFull},
        // With a pause between events the stored-size rule is the tighter one.
        {"fixed pauses", DelayMode::kFixed, 5, MacroImageStatus::kOk},
        {"measured pauses", DelayMode::kRecorded, 0, MacroImageStatus::kOk},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        ManualClock clock;
        MacroRecorder recorder(&clock);
        // 650 − 41 − 2 × 2 = 605 by the capacity rule.
        const int capacity = CheckRecordCapacity(2, stored_steps).capacity;
        // RecordingRoom gets the stored macros, their step count and macro 2, the macro being
        // replaced. The recording can then stop before a save of it would be refused.
        recorder.Start(capacity, row.mode, row.fixed_delay_ms,
                       RecordingRoom(stored, stored_steps, 2));
        std::vector<MacroStep> steps;
        bool full = false;
        int events = 0;
        for (; events < 2000 && !full; ++events) {
            clock.Advance(20);
            // Letters run A to Z, each pressed on an even event and released on the next, 20 ms
            // apart; the 2,000-event bound ends the loop if full never comes.
            full = recorder.Record(Key(65 + events / 2 % 26, u"K", events % 2 == 1), steps);
        }
        ASSERT_TRUE(full);
        // What was recorded is saved as it is: the save takes it.
        const auto built = BuildMacroImage({stored[0], {2, steps}},
                                           static_cast<int>(other.size() + steps.size()));
        EXPECT_TRUE(built.ok()) << built.reason;
        // Without the room, the recording would have run on to a set the save refuses.
        MacroRecorder unlimited(&clock);
        unlimited.Start(capacity, row.mode, row.fixed_delay_ms);
        std::vector<MacroStep> more;
        for (int i = 0; i < 2000 && !unlimited.Record(Key(65, u"K", i % 2 == 1), more); ++i) {
            clock.Advance(20);
        }
        // kImageFull without pauses, since every adjacent key pair gains an inserted unit in the
        // image; kOk with pauses, where only the stored-size rule binds.
        EXPECT_EQ(BuildMacroImage({stored[0], {2, more}},
                                  static_cast<int>(other.size() + more.size()))
                      .status,
                  row.limit_before);
    }
}

}  // namespace
}  // namespace brevant
