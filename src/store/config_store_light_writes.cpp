// ConfigStore: writes of custom lights and custom light modes that say why they failed.
#include <string>

#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

using internal::BindCustomRgb;
using internal::InsertId;
using internal::kDeleteCustomRgbSql;
using internal::kInsertCustomModeRgbSql;
using internal::kInsertCustomRgbSql;

namespace {

// Every colour row of one light replaced in one transaction: its rows deleted, the records
// inserted. A failure keeps the colours that were stored before.
Status ReplaceLightColours(SQLiteDB& db, const std::string& path, const std::string& action,
                           int customlight_id, const char* delete_sql, const char* insert_sql,
                           const std::vector<CustomRgbRecord>& records) {
    // Both statements run inside this one transaction, so an insert that fails after the delete
    // has run still leaves the light's earlier colours in place.
    SQLiteAutoTransaction transaction(&db);
    // If the transaction cannot begin, the function returns at once, before any row is touched.
    if (Status begun = internal::CheckBegun(transaction, db, action, path); !begun) return begun;
    // The delete removes every colour row of customlight_id. No change count is asked for, so a
    // light with no colour rows yet is not refused here.
    Status status = internal::RunStatement(db, path, action, delete_sql, [&](SQLiteStatement& st) {
        st.BindInt(1, customlight_id);
    });
    if (status) {
        // Inserts run only after the delete worked. An empty records list leaves the light with no
        // colour rows at all.
        status = internal::RunStatementForEach(
            db, path, action, insert_sql, records,
            [](SQLiteStatement& st, const CustomRgbRecord& record) { BindCustomRgb(st, record); });
    }
    // The status so far decides the outcome: ok keeps the new colours, and any failure keeps the
    // old ones.
    return internal::FinishWriteStatus(transaction, db, status, action, path);
}

// Text for action messages: LightName(7) gives "custom light 7", so a failed rename reads "rename
// custom light 7".
std::string LightName(int id) {
    return "custom light " + std::to_string(id);
}

// Likewise ModeName(7) gives "custom light mode 7".
std::string ModeName(int id) {
    return "custom light mode " + std::to_string(id);
}

}  // namespace

// Runs the insert and reads the new row's id back with InsertId. An id of 0 counts as no row made
// and is reported as a store error with SQLite's current reason.
Result<int> ConfigStore::InsertRow(const std::string& action, const char* sql,
                                   const std::function<void(SQLiteStatement&)>& bind) {
    // The lock is held across both the insert and the id read, so another thread's insert on this
    // store cannot run in between.
    std::lock_guard guard(lock_);
    Status status = internal::RunStatement(db_, database_path_, action, sql, bind);
    if (!status) return Result<int>::Fail(status);
    const int id = InsertId(db_, kSqliteDone);
    if (id == 0) {
        return Result<int>::Fail(internal::StoreError(db_, kSqliteOk, action, database_path_));
    }
    return id;
}

// Deletes the parent row, then its child rows, in one transaction. changes counts the parent rows
// deleted and decides whether the row existed.
Status ConfigStore::DeleteWithChildrenStatus(int id, const std::string& action,
                                             const char* parent_sql, const char* children_sql) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    int changes = 0;
    const auto bind = [id](SQLiteStatement& st) { st.BindInt(1, id); };
    Status status = internal::RunStatement(db_, database_path_, action, parent_sql, bind, &changes);
    // Deleting a missing light 9 fails as "cannot delete custom light 9: there is no such row
    // (<path>)", and its children are not touched.
    if (status && changes == 0) {
        status =
            Status::Fail(ErrorCode::kNotFound,
                         "cannot " + action + ": there is no such row (" + database_path_ + ")");
    }
    // Children are deleted only after the parent was found. Zero child rows is not an error.
    if (status) status = internal::RunStatement(db_, database_path_, action, children_sql, bind);
    // Both deletes or neither: no entries left without their light.
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

// ---- custom lights ----

Result<int> ConfigStore::WriteNewCustomLight(int profile, std::u16string_view name) {
    // A new light starts at kCustomLightDefaultSpeed and kCustomLightDefaultBrightness (15 and
    // 15).
    return InsertRow("store a new custom light",
                     "INSERT INTO t_customlight_data(profile, name, speed, brightness) VALUES (?, "
                     "?, ?, ?);",
                     [&](SQLiteStatement& st) {
                         st.BindInt(1, profile);
                         st.BindText16(2, name);
                         st.BindInt(3, kCustomLightDefaultSpeed);
                         st.BindInt(4, kCustomLightDefaultBrightness);
                     });
}

// Renaming an id with no row fails with kNotFound and changes nothing.
Status ConfigStore::WriteCustomLightName(int customlight_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "rename " + LightName(customlight_id),
        "UPDATE t_customlight_data SET name = ? WHERE customlight_id = ?",
        [&](SQLiteStatement& st) {
            st.BindText16(1, name);
            st.BindInt(2, customlight_id);
        });
}

// Speed is stored as given; no range is checked here.
Status ConfigStore::WriteCustomLightSpeed(int customlight_id, int speed) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the speed of " + LightName(customlight_id),
        "UPDATE t_customlight_data SET speed = ? WHERE customlight_id = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, speed);
            st.BindInt(2, customlight_id);
        });
}

// Removes the light and its t_customrgb_data rows, both or neither; a missing light is kNotFound.
Status ConfigStore::WriteCustomLightDeleted(int customlight_id) {
    return DeleteWithChildrenStatus(customlight_id, "delete " + LightName(customlight_id),
                                    "DELETE FROM t_customlight_data WHERE customlight_id = ?",
                                    "DELETE FROM t_customrgb_data WHERE customlight_id = ?");
}

// Replaces only the keys named in records, one delete and one insert per key. Keys not listed keep
// their colours.
Status ConfigStore::WriteCustomRgbs(const std::vector<CustomRgbRecord>& records) {
    std::lock_guard guard(lock_);
    // For 3 records of light 5, this reads "store the colours of 3 keys of custom light 5". An
    // empty list names custom light 0 and writes no row.
    const std::string action = "store the colours of " + std::to_string(records.size()) +
                               " keys of " +
                               LightName(records.empty() ? 0 : records.front().customlight_id);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // Each statement is prepared once for all the keys.
    SQLiteStatement remove, insert;
    // The delete binds customlight_id at 1 and keycode at 2. A failed prepare gives an error
    // status, so the loop stops before its first key.
    int rc = db_.Prepare(remove, kDeleteCustomRgbSql);
    if (rc == kSqliteOk) rc = db_.Prepare(insert, kInsertCustomRgbSql);
    Status status = rc == kSqliteOk ? Status::Ok()
                                    : internal::StoreError(db_, rc, action, database_path_);
    // The status is checked before each key, so the first failure ends the loop.
    for (const CustomRgbRecord& record : records) {
        if (!status) break;
        remove.BindInt(1, record.customlight_id);
        remove.BindInt(2, record.keycode);
        rc = remove.Step();
        // Reset follows every step, failed or not, so the same prepared statement can be bound
        // again for the next key.
        remove.Reset();
        // The insert runs only when the delete finished. Otherwise rc still holds the delete's
        // code, and that code goes into the error.
        if (rc == kSqliteDone) {
            BindCustomRgb(insert, record);
            rc = insert.Step();
            insert.Reset();
        }
        if (rc != kSqliteDone) status = internal::StoreError(db_, rc, action, database_path_);
    }
    // One failed key keeps every key's old colour.
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

// ---- custom light modes ----

Result<int> ConfigStore::WriteNewCustomLightMode(int profile, std::u16string_view name) {
    // A mode has no speed column, so only the default brightness (15) is set.
    return InsertRow(
        "store a new custom light mode",
        "INSERT INTO t_customlightmode_data(profile, name, brightness) VALUES (?, ?, ?);",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindText16(2, name);
            st.BindInt(3, kCustomLightDefaultBrightness);
        });
}

Status ConfigStore::WriteCustomLightModeName(int customlight_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "rename " + ModeName(customlight_id),
        "UPDATE t_customlightmode_data SET name = ? WHERE customlight_id = ?",
        [&](SQLiteStatement& st) {
            st.BindText16(1, name);
            st.BindInt(2, customlight_id);
        });
}

Status ConfigStore::WriteCustomLightModeBrightness(int customlight_id, int brightness) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the brightness of " + ModeName(customlight_id),
        "UPDATE t_customlightmode_data SET brightness = ? WHERE customlight_id = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, brightness);
            st.BindInt(2, customlight_id);
        });
}

// A mode with no row gives nullopt, not an error.
Result<std::optional<int>> ConfigStore::ReadCustomLightModeBrightness(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<int>(
        db_, database_path_, "read the brightness of " + ModeName(customlight_id),
        "SELECT brightness FROM t_customlightmode_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); },
        [](const SQLiteStatement& st) { return st.ColumnInt(0); });
}

// Removes the mode and its t_custommodergb_data rows, both or neither.
Status ConfigStore::WriteCustomLightModeDeleted(int customlight_id) {
    return DeleteWithChildrenStatus(customlight_id, "delete " + ModeName(customlight_id),
                                    "DELETE FROM t_customlightmode_data WHERE customlight_id = ?",
                                    "DELETE FROM t_custommodergb_data WHERE customlight_id = ?");
}

// Deletes every colour row of the mode, then inserts records, all in one transaction.
Status ConfigStore::ReplaceCustomModeRgbs(int customlight_id,
                                          const std::vector<CustomRgbRecord>& records) {
    std::lock_guard guard(lock_);
    return ReplaceLightColours(db_, database_path_, "store the colours of " + ModeName(customlight_id),
                               customlight_id,
                               "DELETE FROM t_custommodergb_data WHERE customlight_id = ?",
                               kInsertCustomModeRgbSql, records);
}

// Same as ReplaceCustomModeRgbs, but on t_customrgb_data with kInsertCustomRgbSql.
Status ConfigStore::ReplaceCustomRgbs(int customlight_id,
                                      const std::vector<CustomRgbRecord>& records) {
    std::lock_guard guard(lock_);
    return ReplaceLightColours(db_, database_path_, "store the colours of " + LightName(customlight_id),
                               customlight_id,
                               "DELETE FROM t_customrgb_data WHERE customlight_id = ?",
                               kInsertCustomRgbSql, records);
}

}  // namespace brevant
