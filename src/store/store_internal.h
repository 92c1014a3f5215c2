// Result helpers shared by the store's source files.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/config_records.h"
#include "store/sqlite_db.h"

namespace brevant::internal {

// Keys whose missing row is created with a default when first read.
struct LazyDefault {
    std::u16string_view key;
    std::u16string_view value;
};
inline constexpr std::array<LazyDefault, 3> kLazyDefaults = {{
    {u"keyboard_layout", u"1"},
    {u"tab_item", u"0"},
    {u"button_respondtime", u"2"},
}};

// Macros and their steps.
inline constexpr const char* kInsertMacroSql =
    "INSERT INTO t_macro_data(play_times, delay_type, delay_time, name) VALUES (?, ?, ?, ?);";
inline constexpr const char* kInsertMacroStepSql =
    "INSERT INTO t_macrorecord(macro_id, type, record_index, desc, value) VALUES (?, ?, ?, ?, ?);";

// A row of t_macro_data read with SELECT *.
inline MacroInfo MacroRow(const SQLiteStatement& st) {
    MacroInfo m;
    m.macro_id = st.ColumnInt(0);
    m.play_times = st.ColumnInt(1);
    m.delay_type = st.ColumnInt(2);
    m.delay_time = st.ColumnInt(3);
    m.name = st.ColumnText16(4);
    return m;
}

// The per-key colour rows of custom lights and custom light modes.
inline constexpr const char* kDeleteCustomRgbSql =
    "DELETE FROM t_customrgb_data WHERE customlight_id = ? AND keycode = ?";
inline constexpr const char* kInsertCustomRgbSql =
    "INSERT INTO t_customrgb_data(customlight_id, keycode, rgbvalue, light_mode, colortype, "
    "light_type) VALUES (?, ?, ?, ?, ?, ?);";
inline constexpr const char* kInsertCustomModeRgbSql =
    "INSERT INTO t_custommodergb_data(customlight_id, keycode, rgbvalue, light_mode, colortype, "
    "light_type) VALUES (?, ?, ?, ?, ?, ?);";

inline void BindCustomRgb(SQLiteStatement& st, const CustomRgbRecord& r) {
    st.BindInt(1, r.customlight_id);
    st.BindInt(2, r.keycode);
    st.BindInt(3, r.rgbvalue);
    st.BindInt(4, r.light_mode);
    st.BindInt(5, r.colortype);
    st.BindInt(6, r.light_type);
}

// A statement ran: SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
inline bool StepOk(int result) {
    return result == kSqliteOk || result == kSqliteRow || result == kSqliteDone;
}

// The new row id after an insert step, 0 when the step failed.
inline int InsertId(const SQLiteDB& db, int step_result) {
    if (!StepOk(step_result)) return 0;
    const int id = db.LastInsertRowId();
    return id > 0 ? id : 0;
}

// Why a statement failed, for a person: "cannot <action>: <SQLite's text> (<path>)". A database
// that another connection holds locked (past the busy timeout) is kBusy.
Status StoreError(const SQLiteDB& db, int result, std::string_view action, const std::string& path);

// Why the transaction's BEGIN or END failed, as it was then (the rollback that follows a failed
// END clears the connection's error).
Status TransactionError(const SQLiteAutoTransaction& transaction, const SQLiteDB& db,
                        std::string_view action, const std::string& path);

// A write transaction that was to begin here: an error when BEGIN failed outside another
// transaction (a busy database), ok when it began or when one was already open on the connection.
Status CheckBegun(const SQLiteAutoTransaction& transaction, const SQLiteDB& db,
                  std::string_view action, const std::string& path);

// Ends a write begun here: commits when status is ok (a failed commit becomes the error), rolls
// back otherwise and passes the status on.
Status FinishWriteStatus(SQLiteAutoTransaction& transaction, const SQLiteDB& db, Status status,
                         std::string_view action, const std::string& path);

// The rows of a query: prepare, bind, step to the end. A failure anywhere, also after some rows
// were read, is an error; rows read before it are dropped.
template <class T, class Bind, class Read>
Result<std::vector<T>> ReadRows(SQLiteDB& db, const std::string& path, std::string_view action,
                                const char* sql, Bind bind, Read read) {
    SQLiteStatement st;
    int rc = db.Prepare(st, sql);
    if (rc != kSqliteOk) return Result<std::vector<T>>::Fail(StoreError(db, rc, action, path));
    bind(st);
    std::vector<T> rows;
    while ((rc = st.Step()) == kSqliteRow) rows.push_back(read(st));
    if (rc != kSqliteDone) return Result<std::vector<T>>::Fail(StoreError(db, rc, action, path));
    return rows;
}

// The first row of a query, nullopt when there is none.
template <class T, class Bind, class Read>
Result<std::optional<T>> ReadFirstRow(SQLiteDB& db, const std::string& path,
                                      std::string_view action, const char* sql, Bind bind,
                                      Read read) {
    SQLiteStatement st;
    int rc = db.Prepare(st, sql);
    if (rc != kSqliteOk) return Result<std::optional<T>>::Fail(StoreError(db, rc, action, path));
    bind(st);
    rc = st.Step();
    if (rc == kSqliteRow) return std::optional<T>(read(st));
    if (rc != kSqliteDone) return Result<std::optional<T>>::Fail(StoreError(db, rc, action, path));
    return std::optional<T>();
}

// One statement that reads no rows. The rows it changed go to *changes when given.
template <class Bind>
Status RunStatement(SQLiteDB& db, const std::string& path, std::string_view action, const char* sql,
                    Bind bind, int* changes = nullptr) {
    SQLiteStatement st;
    int rc = db.Prepare(st, sql);
    if (rc != kSqliteOk) return StoreError(db, rc, action, path);
    bind(st);
    rc = st.Step();
    if (rc != kSqliteDone && rc != kSqliteRow) return StoreError(db, rc, action, path);
    if (changes != nullptr) *changes = db.Changes();
    return Status::Ok();
}

// One statement run once per element of `items`, prepared once and rewound between runs.
template <class Items, class Bind>
Status RunStatementForEach(SQLiteDB& db, const std::string& path, std::string_view action,
                           const char* sql, const Items& items, Bind bind) {
    if (items.empty()) return Status::Ok();
    SQLiteStatement st;
    int rc = db.Prepare(st, sql);
    if (rc != kSqliteOk) return StoreError(db, rc, action, path);
    for (const auto& item : items) {
        bind(st, item);
        rc = st.Step();
        if (rc != kSqliteDone && rc != kSqliteRow) return StoreError(db, rc, action, path);
        st.Reset();
    }
    return Status::Ok();
}

// An UPDATE of rows that must exist: kNotFound when it changed none.
template <class Bind>
Status UpdateExisting(SQLiteDB& db, const std::string& path, std::string_view action,
                      const char* sql, Bind bind) {
    int changes = 0;
    Status status = RunStatement(db, path, action, sql, bind, &changes);
    if (status && changes == 0) {
        return Status::Fail(
            ErrorCode::kNotFound,
            "cannot " + std::string(action) + ": the database has no row for it (" + path + ")");
    }
    return status;
}

}  // namespace brevant::internal
