// What the keyboard window does with macros, for every front end alike: the macro list and its
// changes, saving a macro's steps, and how the macros fit the keyboard's macro memory. Only a
// stored save queues the macros for the keyboard, and only when they fit; the other changes
// reach the keyboard with the next save.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyboard_state.h"
#include "exchange/exchange_files.h"
#include "macros/macro_download.h"
#include "macros/recorder.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

// The pause a macro plays between its steps unless it has a fixed one.
inline constexpr int kDefaultMacroDelayMs = 10;

// The stored macros in list order.
Result<std::vector<MacroInfo>> ReadMacroList(const KeyboardState& state);
Result<std::optional<MacroInfo>> ReadMacroInfo(const KeyboardState& state, int macro_id);

// One macro as the editor loads it; both are read whatever the other gives.
struct MacroLoad {
    Result<std::optional<MacroInfo>> info;
    Result<std::vector<MacroStep>> steps;
    // The first failure of the two reads.
    Status status() const { return !info ? info.status() : steps.status(); }
    // Both read and the macro is stored.
    bool found() const { return info && steps && info->has_value(); }
};
MacroLoad ReadMacroForEditing(const KeyboardState& state, int macro_id);

// A new macro with this name, played once with its recorded delays. Returns its id.
Result<int> AddMacro(KeyboardState& state, const std::u16string& name);
// Deletes a macro with its steps.
Status RemoveMacro(KeyboardState& state, int macro_id);
// An empty name is refused (kInvalidArgument) and nothing is stored.
Status RenameMacro(KeyboardState& state, int macro_id, const std::u16string& name);
// A copy of a stored macro as a new one, its steps with it, in one transaction: on any failure
// nothing of it is stored. A macro that is no longer stored fails with kNotFound.
Result<ImportedItem> PasteMacro(KeyboardState& state, int copied_macro_id);

// How a macro plays back: its delay setting (mode kFixed takes its pause from the text, the
// others kDefaultMacroDelayMs), played once.
MacroInfo MacroPlayback(int macro_id, DelayMode mode, std::u16string_view fixed_delay);

// What the stored macros take of the keyboard's macro memory, with the macro being edited as
// edited (none: as stored). The memory meter shows this; a save decides by the same rule.
Result<MacroFit> MeasureMacros(const KeyboardState& state,
                               const std::optional<MacroContent>& edited = std::nullopt);

// Saving a macro (playback.macro_id): its steps replaced by these in this order, then its
// playback stored; then every macro is queued for the keyboard, unless they do not fit its
// memory (then nothing is queued and `fit` says why). When the store refuses either write,
// nothing further is stored and nothing is queued.
struct MacroSave {
    Status stored = Status::Ok();
    // The macros as stored after the save. A failed read is no refusal: the macros are queued,
    // and the download says why it could not read them.
    Result<MacroFit> fit = Result<MacroFit>::Fail("not measured");
    bool queued = false;
    // Stored, but refused for the keyboard's memory.
    bool refused() const { return stored && fit && !fit->fits(); }
};
MacroSave SaveMacroSteps(KeyboardState& state, const MacroInfo& playback,
                         std::vector<MacroStep> steps);

// A recording's limits: how many steps it may take (with the verdict for starting it) and the
// room the other stored macros leave it. listed_macros: the macros the list shows.
struct RecordingStart {
    RecordCapacity capacity;
    RecordingRoom room;
};
Result<RecordingStart> PrepareRecording(const KeyboardState& state, int listed_macros,
                                        int recorded_macro_id);

}  // namespace brevant
