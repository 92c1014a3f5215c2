// ConfigStore: writes of macros that say why they failed.
#include <string>

#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

using internal::kInsertMacroSql;
using internal::kInsertMacroStepSql;

namespace {

// Builds the wording that the error messages below use for a macro; for example, id 7 gives "macro
// 7".
std::string MacroName(int id) {
    return "macro " + std::to_string(id);
}

}  // namespace

// Binds play_times, delay_type, delay_time and name as parameters 1 to 4 of kInsertMacroSql.
// macro_id is not bound, so the Result carries whatever InsertRow reports for the new row.
Result<int> ConfigStore::WriteNewMacro(const MacroInfo& info) {
    return InsertRow("store a new macro", kInsertMacroSql, [&](SQLiteStatement& st) {
        st.BindInt(1, info.play_times);
        st.BindInt(2, info.delay_type);
        st.BindInt(3, info.delay_time);
        st.BindText16(4, info.name);
    });
}

// A missing macro is a success holding an empty optional, not a failure. internal::MacroRow
// decodes the row by the column order of SELECT *.
Result<std::optional<MacroInfo>> ConfigStore::ReadMacro(int macro_id) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<MacroInfo>(
        db_, database_path_, "read " + MacroName(macro_id),
        "SELECT * FROM t_macro_data WHERE macro_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, macro_id); }, internal::MacroRow);
}

Status ConfigStore::WriteMacroName(int macro_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(db_, database_path_, "rename " + MacroName(macro_id),
                                    "UPDATE t_macro_data SET name = ? WHERE macro_id = ?",
                                    [&](SQLiteStatement& st) {
                                        st.BindText16(1, name);
                                        st.BindInt(2, macro_id);
                                    });
}

// Changes only the three playback fields; the name and the steps in t_macrorecord stay as they
// are. info.macro_id both picks the row and names it in the message.
Status ConfigStore::WriteMacroPlayback(const MacroInfo& info) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the delays of " + MacroName(info.macro_id),
        "UPDATE t_macro_data SET play_times = ?, delay_type = ?, delay_time = ? WHERE macro_id "
        "= ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, info.play_times);
            st.BindInt(2, info.delay_type);
            st.BindInt(3, info.delay_time);
            st.BindInt(4, info.macro_id);
        });
}

// Hands over the macro's own delete together with the delete of its rows in t_macrorecord, so the
// steps go with the macro.
Status ConfigStore::WriteMacroDeleted(int macro_id) {
    return DeleteWithChildrenStatus(macro_id, "delete " + MacroName(macro_id),
                                    "DELETE FROM t_macro_data WHERE macro_id = ?",
                                    "DELETE FROM t_macrorecord WHERE macro_id = ?");
}

Status ConfigStore::ReplaceMacroSteps(int macro_id, const std::vector<MacroStep>& steps) {
    std::lock_guard guard(lock_);
    const std::string action = "store the steps of " + MacroName(macro_id);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // The old steps are deleted first so that the steps written next replace them rather than
    // adding to them. WriteMacroSteps runs only when this delete succeeded.
    Status status = internal::RunStatement(db_, database_path_, action,
                                           "DELETE FROM t_macrorecord WHERE macro_id = ?",
                                           [&](SQLiteStatement& st) { st.BindInt(1, macro_id); });
    if (status) status = WriteMacroSteps(steps);
    // A failure keeps the steps that were stored before.
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

Status ConfigStore::WriteMacroSteps(const std::vector<MacroStep>& steps) {
    std::lock_guard guard(lock_);
    // The message carries the number of steps; for example, three steps give "store 3 macro
    // steps".
    const std::string action = "store " + std::to_string(steps.size()) + " macro steps";
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // Runs kInsertMacroStepSql once per step inside this transaction. Each step binds its own
    // macro_id, so the steps passed in decide which macro they belong to.
    const Status status = internal::RunStatementForEach(
        db_, database_path_, action, kInsertMacroStepSql, steps,
        [](SQLiteStatement& st, const MacroStep& step) {
            st.BindInt(1, step.macro_id);
            st.BindInt(2, step.type);
            st.BindInt(3, step.record_index);
            st.BindText16(4, step.desc);
            st.BindInt(5, step.value);
        });
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

}  // namespace brevant
