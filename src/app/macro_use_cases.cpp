/*
 * Macro use cases over the config store. List and single reads pass through, while adding,
 * renaming, deleting and pasting only store. SaveMacroSteps is the one path that queues
 * kDownloadMacros: it renumbers the steps, writes them and then the playback, measures all stored
 * macros with FitStoredMacros, and queues only when they fit. PrepareRecording combines the stored
 * step count and the stored macro contents into the limits a new recording gets.
 */
#include "app/macro_use_cases.h"

#include "macros/macro_editor.h"
#include "store/config_store.h"

namespace brevant {

Result<std::vector<MacroInfo>> ReadMacroList(const KeyboardState& state) {
    return state.store->ReadMacros();
}

Result<std::optional<MacroInfo>> ReadMacroInfo(const KeyboardState& state, int macro_id) {
    return state.store->ReadMacro(macro_id);
}

MacroLoad ReadMacroForEditing(const KeyboardState& state, int macro_id) {
    // Both reads always run, even when the first fails; MacroLoad::status reports the info failure
    // before the steps one.
    return MacroLoad{state.store->ReadMacro(macro_id), state.store->ReadMacroSteps(macro_id)};
}

Result<int> AddMacro(KeyboardState& state, const std::u16string& name) {
    MacroInfo info;
    info.name = name;
    info.play_times = 1;
    info.delay_type = static_cast<int>(DelayMode::kRecorded);
    return state.store->WriteNewMacro(info);
}

Status RemoveMacro(KeyboardState& state, int macro_id) {
    return state.store->WriteMacroDeleted(macro_id);
}

Status RenameMacro(KeyboardState& state, int macro_id, const std::u16string& name) {
    if (name.empty()) {
        return Status::Fail(ErrorCode::kInvalidArgument, "a macro needs a name");
    }
    return state.store->WriteMacroName(macro_id, name);
}

Result<ImportedItem> PasteMacro(KeyboardState& state, int copied_macro_id) {
    auto added =
        DuplicateItem(*state.store, ExchangeKind::kMacro, copied_macro_id, state.config_profile);
    // Only kNotFound gets a new message; success and every other failure are returned as
    // DuplicateItem gave them.
    if (!added && added.status().Is(ErrorCode::kNotFound)) {
        return Result<ImportedItem>::Fail(ErrorCode::kNotFound,
                                          "the copied macro is no longer stored");
    }
    return added;
}

MacroInfo MacroPlayback(int macro_id, DelayMode mode, std::u16string_view fixed_delay) {
    MacroInfo info;
    info.macro_id = macro_id;
    info.play_times = 1;
    info.delay_type = static_cast<int>(mode);
    // Only kFixed reads the text, through ReadStepNumber. Every other mode plays with 10 ms
    // whatever the text says.
    info.delay_time =
        mode == DelayMode::kFixed ? ReadStepNumber(fixed_delay) : kDefaultMacroDelayMs;
    return info;
}

Result<MacroFit> MeasureMacros(const KeyboardState& state,
                               const std::optional<MacroContent>& edited) {
    // With edited content the pointer lets the measure use that content for the macro being
    // edited; with none it measures the store alone.
    return FitStoredMacros(*state.store, edited ? &*edited : nullptr);
}

MacroSave SaveMacroSteps(KeyboardState& state, const MacroInfo& playback,
                         std::vector<MacroStep> steps) {
    // Each step is stamped with the macro's id and its position, so steps are stored in vector
    // order (indices 0, 1, 2 …) whatever they carried before.
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].macro_id = playback.macro_id;
        steps[i].record_index = static_cast<int>(i);
    }
    MacroSave save;
    save.stored = state.store->ReplaceMacroSteps(playback.macro_id, steps);
    // The playback is written only after the steps were stored; a failed step write skips it and
    // returns at once.
    if (save.stored) save.stored = state.store->WriteMacroPlayback(playback);
    if (!save.stored) return save;
    save.fit = MeasureMacros(state);
    // refused() needs a successful measure that does not fit. A failed measure falls through, so
    // the macros are still queued.
    if (save.refused()) return save;
    state.queue.Append(kDownloadMacros);
    save.queued = true;
    return save;
}

Result<RecordingStart> PrepareRecording(const KeyboardState& state, int listed_macros,
                                        int recorded_macro_id) {
    const auto count = state.store->ReadMacroStepCount();
    // A failed count returns before the macro contents are read.
    if (!count) return Result<RecordingStart>::Fail(count.status());
    auto stored = ReadMacroContents(*state.store);
    if (!stored) return Result<RecordingStart>::Fail(stored.status());
    return RecordingStart{CheckRecordCapacity(listed_macros, *count),
                          RecordingRoom(std::move(*stored), *count, recorded_macro_id)};
}

}  // namespace brevant
