// ConfigStore: the record operations. Each one holds the store's lock from the prepare until the
// statement is gone. Every value reaches SQLite through a bound parameter, never through the
// SQL text.
#include <array>
#include <string>

#include "platform/utf.h"
#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

using internal::InsertId;
using internal::MacroRow;

namespace {

// Takes seven integer columns by position from SELECT *. It is used for both t_customrgb_data and
// t_custommodergb_data, so those two tables must keep the same column order.
CustomRgbRecord ReadCustomRgb(const SQLiteStatement& st) {
    return CustomRgbRecord{st.ColumnInt(0), st.ColumnInt(1), st.ColumnInt(2), st.ColumnInt(3),
                           st.ColumnInt(4), st.ColumnInt(5), st.ColumnInt(6)};
}

// Takes eleven columns by position from SELECT * on t_key_data. Columns 5 and 10 are text, the
// rest are integers, so the table's column order must match these indexes.
KeyAssignment ReadKeyRow(const SQLiteStatement& st) {
    KeyAssignment k;
    k.key_id = st.ColumnInt(0);
    k.profile = st.ColumnInt(1);
    k.keyvalue = st.ColumnInt(2);
    k.fnlayer = st.ColumnInt(3);
    k.layoutkeyvalue = st.ColumnInt(4);
    k.layoutkeydesc = st.ColumnText16(5);
    k.macrotype = st.ColumnInt(6);
    k.macrovalue = st.ColumnInt(7);
    k.macro2value = st.ColumnInt(8);
    k.macro3value = st.ColumnInt(9);
    k.macrodesc = st.ColumnText16(10);
    return k;
}

// Reads only the first three columns, id, profile and name; any further columns are ignored. It
// serves both t_customlight_data and t_customlightmode_data.
CustomLightInfo ReadLightHead(const SQLiteStatement& st) {
    CustomLightInfo info;
    info.id = st.ColumnInt(0);
    info.profile = st.ColumnInt(1);
    info.name = st.ColumnText16(2);
    return info;
}

}  // namespace

// ---- t_configdata ----

Result<std::optional<std::u16string>> ConfigStore::ReadConfigValue(int profile,
                                                                   std::u16string_view key) {
    // The key is converted to UTF-8 only for the error message. A missing row gives an empty
    // optional, and no default is added here.
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<std::u16string>(
        db_, database_path_, "read the setting " + Utf16ToUtf8(key),
        "SELECT value FROM t_configdata WHERE profile = ? and key = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindText16(2, key);
        },
        [](const SQLiteStatement& st) { return st.ColumnText16(0); });
}

Result<std::optional<std::u16string>> ConfigStore::ReadConfigValueAddingDefault(
    int profile, std::u16string_view key) {
    std::lock_guard guard(lock_);
    auto read = ReadConfigValue(profile, key);
    // A failed read, or a read that found a value, is returned as it is. Only a missing row goes
    // on to the defaults.
    if (!read || read->has_value()) return read;
    // Looks for the first entry in kLazyDefaults whose key equals the one asked for. Keys without
    // an entry fall through to the empty result at the end.
    for (const internal::LazyDefault& lazy : internal::kLazyDefaults) {
        if (lazy.key != key) continue;
        // Stores the default as a real row, so the next ReadConfigValue finds it without going
        // back to the defaults table.
        const Status added = internal::RunStatement(
            db_, database_path_, "store the setting " + Utf16ToUtf8(key),
            "INSERT INTO t_configdata(profile, key, value) VALUES (?, ?, ?);",
            [&](SQLiteStatement& st) {
                st.BindInt(1, profile);
                st.BindText16(2, key);
                st.BindText16(3, lazy.value);
            });
        if (!added) return Result<std::optional<std::u16string>>::Fail(added);
        // Returns the default just written, with no second read.
        return std::optional<std::u16string>(lazy.value);
    }
    // The key has no default: the result is a success holding an empty optional.
    return read;
}

Status ConfigStore::WriteConfigValue(int profile, std::u16string_view key,
                                     std::u16string_view value) {
    std::lock_guard guard(lock_);
    // Changes only a row that already exists for this profile and key. WriteConfigValueAdding is
    // the call that creates the row when it is absent.
    return internal::UpdateExisting(
        db_, database_path_, "store the setting " + Utf16ToUtf8(key),
        "UPDATE t_configdata SET value = ? WHERE profile = ? and key = ?",
        [&](SQLiteStatement& st) {
            st.BindText16(1, value);
            st.BindInt(2, profile);
            st.BindText16(3, key);
        });
}

Status ConfigStore::WriteConfigValueAdding(int profile, std::u16string_view key,
                                           std::u16string_view value) {
    std::lock_guard guard(lock_);
    const std::string action = "store the setting " + Utf16ToUtf8(key);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // Receives the number of rows the UPDATE changed. A count of 0 means no row exists for this
    // profile and key.
    int changes = 0;
    Status status = internal::RunStatement(
        db_, database_path_, action, "UPDATE t_configdata SET value = ? WHERE profile = ? and key = ?",
        [&](SQLiteStatement& st) {
            st.BindText16(1, value);
            st.BindInt(2, profile);
            st.BindText16(3, key);
        },
        &changes);
    // Turns the write into an update-or-insert. For example, the first call for a new key updates
    // nothing and inserts one row, and a second call finds that row and only updates it. Both
    // steps share one transaction.
    if (status && changes == 0) {
        status = internal::RunStatement(
            db_, database_path_, action,
            "INSERT INTO t_configdata(profile, key, value) VALUES (?, ?, ?)",
            [&](SQLiteStatement& st) {
                st.BindInt(1, profile);
                st.BindText16(2, key);
                st.BindText16(3, value);
            });
    }
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

Status ConfigStore::WriteConfigValue(int profile, std::u16string_view key, int value) {
    // Stores the number as decimal text; for example, -12 becomes "-12". Widening each char to
    // char16_t is enough because std::to_string gives only ASCII digits and '-'.
    const std::string text = std::to_string(value);
    return WriteConfigValue(profile, key, std::u16string(text.begin(), text.end()));
}

// ---- t_light_data ----

namespace {

// Reads twelve columns by position from SELECT *. The casts keep only the low 8 bits of each byte
// column; for example, 300 becomes 44. sel stays a full int.
LightModeRecord ReadLightRow(const SQLiteStatement& st) {
    LightModeRecord record;
    record.light_id = st.ColumnInt(0);
    record.profile = st.ColumnInt(1);
    record.name = st.ColumnText16(2);
    record.mode = static_cast<uint8_t>(st.ColumnInt(3));
    record.colortype = static_cast<uint8_t>(st.ColumnInt(4));
    record.byte2 = static_cast<uint8_t>(st.ColumnInt(5));
    record.byte3 = static_cast<uint8_t>(st.ColumnInt(6));
    record.byte4 = static_cast<uint8_t>(st.ColumnInt(7));
    record.byte5 = static_cast<uint8_t>(st.ColumnInt(8));
    record.byte6 = static_cast<uint8_t>(st.ColumnInt(9));
    record.byte7 = static_cast<uint8_t>(st.ColumnInt(10));
    record.sel = st.ColumnInt(11);
    return record;
}

}  // namespace

// light_id, name, mode and sel are left untouched. The row is chosen by profile and mode, bound
// last as parameters 8 and 9.
Status ConfigStore::WriteLightMode(int profile, int mode, const LightModeRecord& settings) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the settings of light effect " + std::to_string(mode),
        "UPDATE t_light_data SET colortype = ?, byte2 = ?, byte3 = ?, byte4 = ?, "
        "byte5 = ?, byte6 = ?, byte7 = ? WHERE profile = ? AND mode = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, settings.colortype);
            st.BindInt(2, settings.byte2);
            st.BindInt(3, settings.byte3);
            st.BindInt(4, settings.byte4);
            st.BindInt(5, settings.byte5);
            st.BindInt(6, settings.byte6);
            st.BindInt(7, settings.byte7);
            st.BindInt(8, profile);
            st.BindInt(9, mode);
        });
}

Status ConfigStore::WriteSelectedLightMode(int profile, int mode) {
    // Unlike WriteSelectedMusicLayer, mode 0 is not refused. WriteSelection then only clears sel
    // on every light row of the profile.
    return WriteSelection("select light effect " + std::to_string(mode),
                          "UPDATE t_light_data SET sel = ? WHERE profile = ?",
                          "UPDATE t_light_data SET sel = ? WHERE profile = ? AND mode = ?", profile,
                          mode);
}

// clear_sql must take sel and profile as parameters 1 and 2. mark_sql must take sel, profile and
// id as parameters 1 to 3, because the binds below follow that order for every caller.
Status ConfigStore::WriteSelection(const std::string& action, const char* clear_sql,
                                   const char* mark_sql, int profile, int id) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // Clearing comes first, so after both steps only the rows that match mark_sql keep sel = 1.
    Status status = internal::RunStatement(db_, database_path_, action, clear_sql,
                                           [&](SQLiteStatement& st) {
                                               st.BindInt(1, 0);
                                               st.BindInt(2, profile);
                                           });
    // An id of 0 skips the mark. The profile is then left with no selected row.
    if (status && id != 0) {
        status = internal::UpdateExisting(db_, database_path_, action, mark_sql,
                                          [&](SQLiteStatement& st) {
                                              st.BindInt(1, 1);
                                              st.BindInt(2, profile);
                                              st.BindInt(3, id);
                                          });
    }
    // The clear and the mark share one transaction, and FinishWriteStatus ends it with their
    // combined status.
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

Result<int> ConfigStore::ReadSelectedLightMode(int profile) {
    std::lock_guard guard(lock_);
    const auto row = internal::ReadFirstRow<int>(
        db_, database_path_, "read the selected light effect",
        "SELECT mode FROM t_light_data WHERE profile = ? AND sel = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindInt(2, 1);
        },
        [](const SQLiteStatement& st) { return st.ColumnInt(0); });
    if (!row) return Result<int>::Fail(row.status());
    // A failed read keeps its status. A profile with no row where sel = 1 yields 0.
    return row->value_or(0);
}

Result<int64_t> ConfigStore::DataVersion() {
    std::lock_guard guard(lock_);
    const auto row = internal::ReadFirstRow<int64_t>(
        db_, database_path_, "look whether the database changed", "PRAGMA data_version",
        [](SQLiteStatement&) {}, [](const SQLiteStatement& st) { return st.ColumnInt64(0); });
    if (!row) return Result<int64_t>::Fail(row.status());
    // A query that returns no row is a failure, so a caller never mistakes it for version 0.
    if (!*row) return Result<int64_t>::Fail("the database gave no data version");
    return **row;
}

// SELECT * here relies on t_light_data keeping the column order that ReadLightRow reads. A missing
// row gives an empty optional.
Result<std::optional<LightModeRecord>> ConfigStore::ReadLightMode(int profile, int mode) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<LightModeRecord>(
        db_, database_path_, "read the settings of light effect " + std::to_string(mode),
        "SELECT * FROM t_light_data WHERE profile = ? AND mode = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindInt(2, mode);
        },
        ReadLightRow);
}

// ---- t_macro_data, t_macrorecord ----

Result<std::vector<MacroInfo>> ConfigStore::ReadMacros() {
    // Reads every macro with no filter. Rows are decoded by internal::MacroRow, as in ReadMacro.
    std::lock_guard guard(lock_);
    return internal::ReadRows<MacroInfo>(
        db_, database_path_, "read the macros", "SELECT * FROM t_macro_data",
        [](SQLiteStatement&) {}, MacroRow);
}

// Steps come back in ascending record_index order, whatever order they were inserted in. The
// columns are read by position from SELECT *.
Result<std::vector<MacroStep>> ConfigStore::ReadMacroSteps(int macro_id) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<MacroStep>(
        db_, database_path_, "read the steps of macro " + std::to_string(macro_id),
        "SELECT * FROM t_macrorecord WHERE macro_id = ? ORDER BY record_index ASC",
        [&](SQLiteStatement& st) { st.BindInt(1, macro_id); },
        [](const SQLiteStatement& st) {
            MacroStep step;
            step.record_id = st.ColumnInt(0);
            step.macro_id = st.ColumnInt(1);
            step.type = st.ColumnInt(2);
            step.record_index = st.ColumnInt(3);
            step.desc = st.ColumnText16(4);
            step.value = st.ColumnInt(5);
            return step;
        });
}

Result<int> ConfigStore::ReadMacroStepCount() {
    std::lock_guard guard(lock_);
    // Counts the steps of all macros together, not of one macro. If count(*) returned no row, the
    // result would be 0.
    const auto row = internal::ReadFirstRow<int>(
        db_, database_path_, "count the macro steps", "select count(*) FROM t_macrorecord",
        [](SQLiteStatement&) {}, [](const SQLiteStatement& st) { return st.ColumnInt(0); });
    if (!row) return Result<int>::Fail(row.status());
    return row->value_or(0);
}

// ---- t_key_otherdata ----

Result<int> ConfigStore::WriteKeyOtherData(std::u16string_view desc, std::u16string_view param,
                                           int type) {
    // The insert and the InsertId call run under the same lock, so no other ConfigStore call can
    // insert in between.
    std::lock_guard guard(lock_);
    const std::string action = "store the text of a key action";
    Status status = internal::RunStatement(
        db_, database_path_, action,
        "INSERT INTO t_key_otherdata(macro_desc, param, type) VALUES (?, ?, ?);",
        [&](SQLiteStatement& st) {
            st.BindText16(1, desc);
            st.BindText16(2, param);
            st.BindInt(3, type);
        });
    if (!status) return Result<int>::Fail(status);
    // An id of 0 is treated as a failed insert and reported with the store's error wording, even
    // though the statement itself succeeded.
    const int id = InsertId(db_, kSqliteDone);
    if (id == 0)
        return Result<int>::Fail(internal::StoreError(db_, kSqliteOk, action, database_path_));
    return id;
}

Result<std::optional<KeyOtherData>> ConfigStore::ReadKeyOtherData(int macro_value) {
    std::lock_guard guard(lock_);
    // Looks the row up by macro_value. A missing row gives an empty optional, not a failure.
    return internal::ReadFirstRow<KeyOtherData>(
        db_, database_path_, "read the action of key value " + std::to_string(macro_value),
        "SELECT macro_desc, param, type FROM t_key_otherdata WHERE macro_value = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, macro_value); },
        [](const SQLiteStatement& st) {
            return KeyOtherData{st.ColumnText16(0), st.ColumnText16(1), st.ColumnInt(2)};
        });
}

// ---- t_customlight_data, t_customrgb_data ----

Result<std::optional<int>> ConfigStore::ReadCustomLightSpeed(int customlight_id) {
    std::lock_guard guard(lock_);
    // The speed is wrapped in an optional, so a missing custom light is told apart from a speed of
    // 0.
    return internal::ReadFirstRow<int>(
        db_, database_path_, "read the speed of custom light " + std::to_string(customlight_id),
        "SELECT speed FROM t_customlight_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); },
        [](const SQLiteStatement& st) { return st.ColumnInt(0); });
}

Result<std::vector<CustomLightInfo>> ConfigStore::ReadCustomLights(int profile) {
    std::lock_guard guard(lock_);
    // Returns only the id, profile and name of each light. The per-key colours come from
    // ReadCustomRgbs.
    return internal::ReadRows<CustomLightInfo>(
        db_, database_path_, "read the custom lights",
        "SELECT * FROM t_customlight_data WHERE profile = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile); }, ReadLightHead);
}

Result<std::vector<CustomRgbRecord>> ConfigStore::ReadCustomRgbs(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomRgbRecord>(
        db_, database_path_, "read the keys of custom light " + std::to_string(customlight_id),
        "SELECT * FROM t_customrgb_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); }, ReadCustomRgb);
}

// ---- t_customlightmode_data, t_custommodergb_data ----

Result<std::vector<CustomLightInfo>> ConfigStore::ReadCustomLightModes(int profile) {
    std::lock_guard guard(lock_);
    // The same head decoding as ReadCustomLights, over the mode table. The per-key colours come
    // from ReadCustomModeRgbs.
    return internal::ReadRows<CustomLightInfo>(
        db_, database_path_, "read the custom light modes",
        "SELECT * FROM t_customlightmode_data WHERE profile = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile); }, ReadLightHead);
}

Result<std::vector<CustomRgbRecord>> ConfigStore::ReadCustomModeRgbs(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomRgbRecord>(
        db_, database_path_, "read the keys of custom light mode " + std::to_string(customlight_id),
        "SELECT * FROM t_custommodergb_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); }, ReadCustomRgb);
}

// ---- t_keyprofile ----

Result<int> ConfigStore::WriteNewProfile(const KeyProfile& profile) {
    // type is always bound to kKeyProfileUser, whatever profile.type holds, and profile.profile_id
    // is ignored. The new id comes from InsertRow.
    return InsertRow("store a new key profile",
                     "INSERT INTO t_keyprofile(name, app, type) VALUES (?, ?, ?);",
                     [&](SQLiteStatement& st) {
                         st.BindText16(1, profile.name);
                         st.BindText16(2, profile.app);
                         st.BindInt(3, kKeyProfileUser);
                     });
}

Status ConfigStore::WriteProfileDeleted(int profile_id) {
    std::lock_guard guard(lock_);
    int changes = 0;
    const std::string action = "delete key profile " + std::to_string(profile_id);
    Status status = internal::RunStatement(
        db_, database_path_, action, "DELETE FROM t_keyprofile WHERE profile_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile_id); }, &changes);
    // A DELETE that matched no row is still a successful statement, so it is turned into kNotFound
    // here, with the database path in the message.
    if (status && changes == 0) {
        return Status::Fail(
            ErrorCode::kNotFound,
            "cannot " + action + ": there is no such profile (" + database_path_ + ")");
    }
    return status;
}

Status ConfigStore::WriteProfileName(int profile_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    // Goes through UpdateExisting, like every other single-row update in this store.
    return internal::UpdateExisting(
        db_, database_path_, "rename key profile " + std::to_string(profile_id),
        "UPDATE t_keyprofile SET name = ? WHERE profile_id = ?", [&](SQLiteStatement& st) {
            st.BindText16(1, name);
            st.BindInt(2, profile_id);
        });
}

Status ConfigStore::WriteProfileApp(int profile_id, std::u16string_view app) {
    std::lock_guard guard(lock_);
    return internal::UpdateExisting(
        db_, database_path_, "store the application of key profile " + std::to_string(profile_id),
        "UPDATE t_keyprofile SET app = ? WHERE profile_id = ?", [&](SQLiteStatement& st) {
            st.BindText16(1, app);
            st.BindInt(2, profile_id);
        });
}

Result<std::u16string> ConfigStore::ReadProfileApp(int profile_id) {
    std::lock_guard guard(lock_);
    auto row = internal::ReadFirstRow<std::u16string>(
        db_, database_path_, "read the application of key profile " + std::to_string(profile_id),
        "SELECT app FROM t_keyprofile WHERE profile_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile_id); },
        [](const SQLiteStatement& st) { return st.ColumnText16(0); });
    if (!row) return Result<std::u16string>::Fail(row.status());
    // Unlike ReadProfileName, a missing profile is a kNotFound failure rather than an empty
    // optional.
    if (!row->has_value()) {
        return Result<std::u16string>::Fail(
            ErrorCode::kNotFound, "there is no key profile " + std::to_string(profile_id) + " (" +
                                      database_path_ + ")");
    }
    return **row;
}

Result<std::optional<std::u16string>> ConfigStore::ReadProfileName(int profile_id) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<std::u16string>(
        db_, database_path_, "read the name of key profile " + std::to_string(profile_id),
        "SELECT name FROM t_keyprofile WHERE profile_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile_id); },
        [](const SQLiteStatement& st) { return st.ColumnText16(0); });
}

Result<std::vector<KeyProfile>> ConfigStore::ReadProfiles(int type) {
    std::lock_guard guard(lock_);
    // Filters by type; for example, passing kKeyProfileUser returns the profiles that
    // WriteNewProfile creates. The four columns are read by position.
    return internal::ReadRows<KeyProfile>(
        db_, database_path_, "read the key profiles", "SELECT * FROM t_keyprofile WHERE type = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, type); },
        [](const SQLiteStatement& st) {
            return KeyProfile{st.ColumnInt(0), st.ColumnText16(1), st.ColumnText16(2),
                              st.ColumnInt(3)};
        });
}

// ---- t_key_data ----

Result<int> ConfigStore::WriteKey(const KeyAssignment& assignment) {
    // A keyvalue of 0 is refused before the lock or the transaction is taken.
    if (assignment.keyvalue == 0) {
        return Result<int>::Fail(ErrorCode::kInvalidArgument, "no key given");
    }
    std::lock_guard guard(lock_);
    const std::string action = "store the assignment of key " +
                               std::to_string(assignment.keyvalue) + " (layer " +
                               std::to_string(assignment.fnlayer) + ")";
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return Result<int>::Fail(begun);
    }
    // Any earlier assignment for the same profile, key and layer is removed first. This keeps at
    // most one row for each such triple written through this call.
    Status status = internal::RunStatement(
        db_, database_path_, action,
        "DELETE FROM t_key_data WHERE profile = ? and keyvalue = ? and fnlayer = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, assignment.profile);
            st.BindInt(2, assignment.keyvalue);
            st.BindInt(3, assignment.fnlayer);
        });
    // id stays 0 when macrovalue is 0, so a success with 0 means the key was reset to its own
    // function.
    int id = 0;
    // macrovalue 0: no row, the key does its own function.
    if (status && assignment.macrovalue != 0) {
        status = internal::RunStatement(
            db_, database_path_, action,
            "INSERT INTO t_key_data(profile, keyvalue, fnlayer, layoutkeyvalue,layoutkeydesc, "
            "macrotype, macrovalue, macro2value, macro3value, macrodesc) VALUES (?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?);",
            [&](SQLiteStatement& st) {
                st.BindInt(1, assignment.profile);
                st.BindInt(2, assignment.keyvalue);
                st.BindInt(3, assignment.fnlayer);
                st.BindInt(4, assignment.layoutkeyvalue);
                st.BindText16(5, assignment.layoutkeydesc);
                st.BindInt(6, assignment.macrotype);
                st.BindInt(7, assignment.macrovalue);
                st.BindInt(8, assignment.macro2value);
                st.BindInt(9, assignment.macro3value);
                st.BindText16(10, assignment.macrodesc);
            });
        // InsertId is read only after a successful insert. An id of 0 then turns the status into a
        // store error, so the whole write is ended as failed.
        id = status ? InsertId(db_, kSqliteDone) : 0;
        if (status && id == 0)
            status = internal::StoreError(db_, kSqliteOk, action, database_path_);
    }
    // A failure keeps the old assignment.
    status = internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
    // Errors from the delete, the insert or the commit all come back through the status returned
    // by FinishWriteStatus.
    if (!status) return Result<int>::Fail(status);
    return id;
}

// The signature takes fnlayer before keyvalue, but the SQL binds keyvalue as parameter 2 and
// fnlayer as parameter 3. Callers must follow the signature order.
Result<std::optional<KeyAssignment>> ConfigStore::ReadKey(int profile, int fnlayer, int keyvalue) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<KeyAssignment>(
        db_, database_path_, "read the assignment of key " + std::to_string(keyvalue),
        "SELECT * FROM t_key_data WHERE profile = ? and keyvalue = ? and fnlayer = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindInt(2, keyvalue);
            st.BindInt(3, fnlayer);
        },
        ReadKeyRow);
}

Result<std::vector<KeyAssignment>> ConfigStore::ReadKeys(int profile, int fnlayer) {
    std::lock_guard guard(lock_);
    // Returns the stored rows of one layer in one profile. Keys reset through WriteKey with
    // macrovalue 0 have no row, so they are not in the list.
    return internal::ReadRows<KeyAssignment>(
        db_, database_path_, "read the key assignments",
        "SELECT * FROM t_key_data WHERE profile = ? and fnlayer = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindInt(2, fnlayer);
        },
        ReadKeyRow);
}

}  // namespace brevant
