// ConfigStore: the record operations. Each one holds the store's lock from the prepare until the
// statement is gone. Every value reaches SQLite through a bound parameter, never through the
// SQL text.
#include <array>
#include <string>

#include "platform/utf.h"
#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

using internal::BindCustomRgb;
using internal::CommitBatch;
using internal::FinishWrite;
using internal::InsertId;
using internal::kDeleteCustomModeRgbSql;
using internal::kDeleteCustomRgbSql;
using internal::kInsertCustomModeRgbSql;
using internal::kInsertCustomRgbSql;
using internal::kInsertMacroSql;
using internal::kInsertMacroStepSql;
using internal::MacroRow;
using internal::StepOk;

namespace {

CustomRgbRecord ReadCustomRgb(const SQLiteStatement& st) {
    return CustomRgbRecord{st.ColumnInt(0), st.ColumnInt(1), st.ColumnInt(2), st.ColumnInt(3),
                           st.ColumnInt(4), st.ColumnInt(5), st.ColumnInt(6)};
}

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

CustomLightInfo ReadLightHead(const SQLiteStatement& st) {
    CustomLightInfo info;
    info.id = st.ColumnInt(0);
    info.profile = st.ColumnInt(1);
    info.name = st.ColumnText16(2);
    return info;
}

}  // namespace

// ---- t_configdata ----

bool ConfigStore::SetConfigValue(int profile, std::u16string_view key, std::u16string_view value) {
    const Status written = WriteConfigValue(profile, key, value);
    return written.ok() || written.Is(ErrorCode::kNotFound);
}

bool ConfigStore::SetConfigValue(int profile, std::u16string_view key, int value) {
    const std::string text = std::to_string(value);
    return SetConfigValue(profile, key, std::u16string(text.begin(), text.end()));
}

bool ConfigStore::GetConfigValue(int profile, std::u16string_view key, std::u16string& value) {
    std::lock_guard guard(lock_);
    value.clear();
    const auto read = ReadConfigValue(profile, key);
    if (!read) return false;
    if (read->has_value()) {
        value = **read;
        return true;
    }
    for (const internal::LazyDefault& lazy : internal::kLazyDefaults) {
        if (lazy.key != key) continue;
        value = lazy.value;
        SQLiteStatement st;
        db_.Prepare(st, "INSERT INTO t_configdata(profile, key, value) VALUES (?, ?, ?);");
        st.BindInt(1, profile);
        st.BindText16(2, key);
        st.BindText16(3, lazy.value);
        st.Step();
        break;
    }
    return false;
}

Result<std::optional<std::u16string>> ConfigStore::ReadConfigValue(int profile,
                                                                   std::u16string_view key) {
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

Status ConfigStore::WriteConfigValue(int profile, std::u16string_view key,
                                     std::u16string_view value) {
    std::lock_guard guard(lock_);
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
    int changes = 0;
    Status status = internal::RunStatement(
        db_, database_path_, action, "UPDATE t_configdata SET value = ? WHERE profile = ? and key = ?",
        [&](SQLiteStatement& st) {
            st.BindText16(1, value);
            st.BindInt(2, profile);
            st.BindText16(3, key);
        },
        &changes);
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
    const std::string text = std::to_string(value);
    return WriteConfigValue(profile, key, std::u16string(text.begin(), text.end()));
}

// ---- t_light_data ----

namespace {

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

bool ConfigStore::UpdateLightMode(int profile, int mode, const LightModeRecord& settings) {
    const Status written = WriteLightMode(profile, mode, settings);
    return written.ok() || written.Is(ErrorCode::kNotFound);
}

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

bool ConfigStore::SelectLightMode(int profile, int mode) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_light_data SET sel = ? WHERE profile = ?");
    st.BindInt(1, 0);
    st.BindInt(2, profile);
    st.Step();
    db_.Prepare(st, "UPDATE t_light_data SET sel = ? WHERE profile = ? AND mode = ?");
    st.BindInt(1, 1);
    st.BindInt(2, profile);
    st.BindInt(3, mode);
    const bool ok = StepOk(st.Step());
    st.Finalize();
    return FinishWrite(transaction, ok);  // a failure keeps the previous selection
}

Status ConfigStore::WriteSelectedLightMode(int profile, int mode) {
    return WriteSelection("select light effect " + std::to_string(mode),
                          "UPDATE t_light_data SET sel = ? WHERE profile = ?",
                          "UPDATE t_light_data SET sel = ? WHERE profile = ? AND mode = ?", profile,
                          mode);
}

Status ConfigStore::WriteSelection(const std::string& action, const char* clear_sql,
                                   const char* mark_sql, int profile, int id) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    Status status = internal::RunStatement(db_, database_path_, action, clear_sql,
                                           [&](SQLiteStatement& st) {
                                               st.BindInt(1, 0);
                                               st.BindInt(2, profile);
                                           });
    if (status && id != 0) {
        status = internal::UpdateExisting(db_, database_path_, action, mark_sql,
                                          [&](SQLiteStatement& st) {
                                              st.BindInt(1, 1);
                                              st.BindInt(2, profile);
                                              st.BindInt(3, id);
                                          });
    }
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

int ConfigStore::GetSelectedLightMode(int profile) {
    const auto selected = ReadSelectedLightMode(profile);
    return selected ? *selected : 0;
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
    return row->value_or(0);
}

bool ConfigStore::GetLightMode(int profile, int mode, LightModeRecord& record) {
    const auto row = ReadLightMode(profile, mode);
    if (!row || !row->has_value()) return false;
    record = **row;
    return true;
}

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

// ---- t_key_rgb_data ----

int ConfigStore::SetKeyRgb(int light_id, int keycode, int rgbvalue) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    SQLiteStatement st;
    db_.Prepare(st, "DELETE FROM t_key_rgb_data WHERE light_id = ? AND keycode = ?");
    st.BindInt(1, light_id);
    st.BindInt(2, keycode);
    st.Step();
    if (rgbvalue == 0) return 0;
    db_.Prepare(st, "INSERT INTO t_key_rgb_data(light_id, keycode, rgbvalue) VALUES (?, ?, ?);");
    st.BindInt(1, light_id);
    st.BindInt(2, keycode);
    st.BindInt(3, rgbvalue);
    const int id = InsertId(db_, st.Step());
    st.Finalize();
    return FinishWrite(transaction, id != 0) ? id : 0;  // a failure keeps the old colour
}

int ConfigStore::GetKeyRgbs(int light_id, std::vector<KeyRgbRecord>& list) {
    std::lock_guard guard(lock_);
    list.clear();
    SQLiteStatement st;
    db_.Prepare(st, "SELECT * FROM t_key_rgb_data WHERE light_id = ?");
    st.BindInt(1, light_id);
    while (st.Step() == kSqliteRow) {
        list.push_back({st.ColumnInt(0), st.ColumnInt(1), st.ColumnInt(2), st.ColumnInt(3)});
    }
    return static_cast<int>(list.size());
}

// ---- t_macro_data, t_macrorecord ----

int ConfigStore::AddMacro(std::u16string_view name) {
    MacroInfo info;
    info.name = name;
    info.play_times = 1;
    info.delay_type = 1;
    info.delay_time = 0;
    return AddMacroInfo(info);
}

int ConfigStore::AddMacroInfo(const MacroInfo& info) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, kInsertMacroSql);
    st.BindInt(1, info.play_times);
    st.BindInt(2, info.delay_type);
    st.BindInt(3, info.delay_time);
    st.BindText16(4, info.name);
    return InsertId(db_, st.Step());
}

bool ConfigStore::SetMacroName(int macro_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_macro_data SET name = ? WHERE macro_id = ?");
    st.BindText16(1, name);
    st.BindInt(2, macro_id);
    return StepOk(st.Step());
}

bool ConfigStore::UpdateMacroPlayback(const MacroInfo& info) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st,
                "UPDATE t_macro_data SET play_times = ?, delay_type = ?, delay_time = ? WHERE "
                "macro_id = ?");
    st.BindInt(1, info.play_times);
    st.BindInt(2, info.delay_type);
    st.BindInt(3, info.delay_time);
    st.BindInt(4, info.macro_id);
    return StepOk(st.Step());
}

bool ConfigStore::DeleteWithChildren(int id, const char* parent_sql, const char* children_sql) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    SQLiteStatement st;
    db_.Prepare(st, parent_sql);
    st.BindInt(1, id);
    if (!StepOk(st.Step())) {
        st.Finalize();
        return FinishWrite(transaction, false);  // the children stay with their parent
    }
    db_.Prepare(st, children_sql);
    st.BindInt(1, id);
    const bool ok = StepOk(st.Step());
    st.Finalize();
    // Both deletes or neither: no children left without their parent.
    return FinishWrite(transaction, ok);
}

bool ConfigStore::RemoveMacro(int macro_id) {
    return DeleteWithChildren(macro_id, "DELETE FROM t_macro_data WHERE macro_id = ?",
                              "DELETE FROM t_macrorecord WHERE macro_id = ?");
}

bool ConfigStore::GetMacro(int macro_id, MacroInfo& info) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "SELECT * FROM t_macro_data WHERE macro_id = ?");
    st.BindInt(1, macro_id);
    if (st.Step() != kSqliteRow) return false;
    info = MacroRow(st);
    return true;
}

int ConfigStore::ListMacros(std::vector<MacroInfo>& list) {
    auto rows = ReadMacros();
    list = rows ? std::move(*rows) : std::vector<MacroInfo>();
    return static_cast<int>(list.size());
}

Result<std::vector<MacroInfo>> ConfigStore::ReadMacros() {
    std::lock_guard guard(lock_);
    return internal::ReadRows<MacroInfo>(
        db_, database_path_, "read the macros", "SELECT * FROM t_macro_data",
        [](SQLiteStatement&) {}, MacroRow);
}

bool ConfigStore::AddMacroSteps(const std::vector<MacroStep>& steps) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    transaction.Begin();
    SQLiteStatement st;
    bool all_stored = db_.Prepare(st, kInsertMacroStepSql) == kSqliteOk || steps.empty();
    for (const MacroStep& step : steps) {
        st.Reset();
        st.BindInt(1, step.macro_id);
        st.BindInt(2, step.type);
        st.BindInt(3, step.record_index);
        st.BindText16(4, step.desc);
        st.BindInt(5, step.value);
        if (!StepOk(st.Step())) all_stored = false;
    }
    st.Finalize();
    const bool committed = CommitBatch(transaction);
    return all_stored && committed;
}

int ConfigStore::GetMacroSteps(int macro_id, std::vector<MacroStep>& list) {
    auto rows = ReadMacroSteps(macro_id);
    list = rows ? std::move(*rows) : std::vector<MacroStep>();
    return static_cast<int>(list.size());
}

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

bool ConfigStore::DeleteMacroSteps(int macro_id) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "DELETE FROM t_macrorecord WHERE macro_id = ?");
    st.BindInt(1, macro_id);
    return StepOk(st.Step());
}

int ConfigStore::CountMacroSteps() {
    const auto count = ReadMacroStepCount();
    return count ? *count : 0;
}

Result<int> ConfigStore::ReadMacroStepCount() {
    std::lock_guard guard(lock_);
    const auto row = internal::ReadFirstRow<int>(
        db_, database_path_, "count the macro steps", "select count(*) FROM t_macrorecord",
        [](SQLiteStatement&) {}, [](const SQLiteStatement& st) { return st.ColumnInt(0); });
    if (!row) return Result<int>::Fail(row.status());
    return row->value_or(0);
}

// ---- t_key_otherdata ----

int ConfigStore::AddKeyOtherData(std::u16string_view desc, std::u16string_view param, int type) {
    const auto id = WriteKeyOtherData(desc, param, type);
    return id ? *id : 0;
}

Result<int> ConfigStore::WriteKeyOtherData(std::u16string_view desc, std::u16string_view param,
                                           int type) {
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
    const int id = InsertId(db_, kSqliteDone);
    if (id == 0)
        return Result<int>::Fail(internal::StoreError(db_, kSqliteOk, action, database_path_));
    return id;
}

bool ConfigStore::GetKeyOtherData(int macro_value, std::u16string& desc, std::u16string& param,
                                  int& type) {
    std::lock_guard guard(lock_);
    desc.clear();
    param.clear();
    type = 0;
    SQLiteStatement st;
    db_.Prepare(st, "SELECT macro_desc, param, type FROM t_key_otherdata WHERE macro_value = ?");
    st.BindInt(1, macro_value);
    if (st.Step() != kSqliteRow) return false;
    desc = st.ColumnText16(0);
    param = st.ColumnText16(1);
    type = st.ColumnInt(2);
    return true;
}

Result<std::optional<KeyOtherData>> ConfigStore::ReadKeyOtherData(int macro_value) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<KeyOtherData>(
        db_, database_path_, "read the action of key value " + std::to_string(macro_value),
        "SELECT macro_desc, param, type FROM t_key_otherdata WHERE macro_value = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, macro_value); },
        [](const SQLiteStatement& st) {
            return KeyOtherData{st.ColumnText16(0), st.ColumnText16(1), st.ColumnInt(2)};
        });
}

// ---- t_customlight_data, t_customrgb_data ----

int ConfigStore::AddCustomLight(int profile, std::u16string_view name) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st,
                "INSERT INTO t_customlight_data(profile, name, speed, brightness) VALUES (?, ?, "
                "?, ?);");
    st.BindInt(1, profile);
    st.BindText16(2, name);
    st.BindInt(3, kCustomLightDefaultSpeed);
    st.BindInt(4, kCustomLightDefaultBrightness);
    return InsertId(db_, st.Step());
}

bool ConfigStore::SetCustomLightSpeed(int customlight_id, int speed) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_customlight_data SET speed = ? WHERE customlight_id = ?");
    st.BindInt(1, speed);
    st.BindInt(2, customlight_id);
    return StepOk(st.Step());
}

bool ConfigStore::GetCustomLightSpeed(int customlight_id, int& speed) {
    speed = 0;
    const auto row = ReadCustomLightSpeed(customlight_id);
    if (!row || !row->has_value()) return false;
    speed = **row;
    return true;
}

Result<std::optional<int>> ConfigStore::ReadCustomLightSpeed(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<int>(
        db_, database_path_, "read the speed of custom light " + std::to_string(customlight_id),
        "SELECT speed FROM t_customlight_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); },
        [](const SQLiteStatement& st) { return st.ColumnInt(0); });
}

bool ConfigStore::DeleteCustomLight(int customlight_id) {
    return DeleteWithChildren(customlight_id,
                              "DELETE FROM t_customlight_data WHERE customlight_id = ?",
                              "DELETE FROM t_customrgb_data WHERE customlight_id = ?");
}

int ConfigStore::ListCustomLights(int profile, std::vector<CustomLightInfo>& list) {
    auto rows = ReadCustomLights(profile);
    list = rows ? std::move(*rows) : std::vector<CustomLightInfo>();
    return static_cast<int>(list.size());
}

Result<std::vector<CustomLightInfo>> ConfigStore::ReadCustomLights(int profile) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomLightInfo>(
        db_, database_path_, "read the custom lights",
        "SELECT * FROM t_customlight_data WHERE profile = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile); }, ReadLightHead);
}

int ConfigStore::SetCustomRgb(const CustomRgbRecord& record) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    SQLiteStatement st;
    db_.Prepare(st, kDeleteCustomRgbSql);
    st.BindInt(1, record.customlight_id);
    st.BindInt(2, record.keycode);
    st.Step();
    if (record.light_mode == 0) return 0;
    db_.Prepare(st, kInsertCustomRgbSql);
    BindCustomRgb(st, record);
    const int id = InsertId(db_, st.Step());
    st.Finalize();
    return FinishWrite(transaction, id != 0) ? id : 0;  // a failure keeps the old colour
}

bool ConfigStore::SetCustomRgbs(const std::vector<CustomRgbRecord>& records) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    transaction.Begin();
    SQLiteStatement remove;
    SQLiteStatement insert;
    bool all_stored = (db_.Prepare(remove, kDeleteCustomRgbSql) == kSqliteOk &&
                       db_.Prepare(insert, kInsertCustomRgbSql) == kSqliteOk) ||
                      records.empty();
    for (const CustomRgbRecord& record : records) {
        remove.Reset();
        remove.BindInt(1, record.customlight_id);
        remove.BindInt(2, record.keycode);
        remove.Step();
        insert.Reset();
        BindCustomRgb(insert, record);
        if (!StepOk(insert.Step())) all_stored = false;
    }
    remove.Finalize();
    insert.Finalize();
    const bool committed = CommitBatch(transaction);
    return all_stored && committed;
}

int ConfigStore::GetCustomRgbs(int customlight_id, std::vector<CustomRgbRecord>& list) {
    auto rows = ReadCustomRgbs(customlight_id);
    list = rows ? std::move(*rows) : std::vector<CustomRgbRecord>();
    return static_cast<int>(list.size());
}

Result<std::vector<CustomRgbRecord>> ConfigStore::ReadCustomRgbs(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomRgbRecord>(
        db_, database_path_, "read the keys of custom light " + std::to_string(customlight_id),
        "SELECT * FROM t_customrgb_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); }, ReadCustomRgb);
}

// ---- t_customlightmode_data, t_custommodergb_data ----

int ConfigStore::AddCustomLightMode(int profile, std::u16string_view name) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st,
                "INSERT INTO t_customlightmode_data(profile, name, brightness) VALUES (?, ?, ?);");
    st.BindInt(1, profile);
    st.BindText16(2, name);
    st.BindInt(3, kCustomLightDefaultBrightness);
    return InsertId(db_, st.Step());
}

bool ConfigStore::RenameCustomLightMode(int customlight_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_customlightmode_data SET name = ? WHERE customlight_id = ?");
    st.BindText16(1, name);
    st.BindInt(2, customlight_id);
    return StepOk(st.Step());
}

bool ConfigStore::SetCustomLightModeBrightness(int customlight_id, int brightness) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_customlightmode_data SET brightness = ? WHERE customlight_id = ?");
    st.BindInt(1, brightness);
    st.BindInt(2, customlight_id);
    return StepOk(st.Step());
}

bool ConfigStore::GetCustomLightModeBrightness(int customlight_id, int& brightness) {
    std::lock_guard guard(lock_);
    brightness = 0;
    SQLiteStatement st;
    db_.Prepare(st, "SELECT brightness FROM t_customlightmode_data WHERE customlight_id = ?");
    st.BindInt(1, customlight_id);
    if (st.Step() != kSqliteRow) return false;
    brightness = st.ColumnInt(0);
    return true;
}

bool ConfigStore::DeleteCustomLightMode(int customlight_id) {
    return DeleteWithChildren(customlight_id,
                              "DELETE FROM t_customlightmode_data WHERE customlight_id = ?",
                              "DELETE FROM t_custommodergb_data WHERE customlight_id = ?");
}

int ConfigStore::ListCustomLightModes(int profile, std::vector<CustomLightInfo>& list) {
    auto rows = ReadCustomLightModes(profile);
    list = rows ? std::move(*rows) : std::vector<CustomLightInfo>();
    return static_cast<int>(list.size());
}

Result<std::vector<CustomLightInfo>> ConfigStore::ReadCustomLightModes(int profile) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomLightInfo>(
        db_, database_path_, "read the custom light modes",
        "SELECT * FROM t_customlightmode_data WHERE profile = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile); }, ReadLightHead);
}

int ConfigStore::SetCustomModeRgb(const CustomRgbRecord& record) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    SQLiteStatement st;
    db_.Prepare(st, kDeleteCustomModeRgbSql);
    st.BindInt(1, record.customlight_id);
    st.BindInt(2, record.keycode);
    st.Step();
    if (record.light_mode == 0) return 0;
    db_.Prepare(st, kInsertCustomModeRgbSql);
    BindCustomRgb(st, record);
    const int id = InsertId(db_, st.Step());
    st.Finalize();
    return FinishWrite(transaction, id != 0) ? id : 0;  // a failure keeps the old colour
}

bool ConfigStore::AddCustomModeRgbs(const std::vector<CustomRgbRecord>& records) {
    std::lock_guard guard(lock_);
    SQLiteAutoTransaction transaction(&db_);
    transaction.Begin();
    SQLiteStatement st;
    bool all_stored = db_.Prepare(st, kInsertCustomModeRgbSql) == kSqliteOk || records.empty();
    for (const CustomRgbRecord& record : records) {
        st.Reset();
        BindCustomRgb(st, record);
        if (!StepOk(st.Step())) all_stored = false;
    }
    st.Finalize();
    const bool committed = CommitBatch(transaction);
    return all_stored && committed;
}

bool ConfigStore::DeleteCustomModeRgbs(int customlight_id) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "DELETE FROM t_custommodergb_data WHERE customlight_id = ?");
    st.BindInt(1, customlight_id);
    return StepOk(st.Step());
}

int ConfigStore::GetCustomModeRgbs(int customlight_id, std::vector<CustomRgbRecord>& list) {
    auto rows = ReadCustomModeRgbs(customlight_id);
    list = rows ? std::move(*rows) : std::vector<CustomRgbRecord>();
    return static_cast<int>(list.size());
}

Result<std::vector<CustomRgbRecord>> ConfigStore::ReadCustomModeRgbs(int customlight_id) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<CustomRgbRecord>(
        db_, database_path_, "read the keys of custom light mode " + std::to_string(customlight_id),
        "SELECT * FROM t_custommodergb_data WHERE customlight_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, customlight_id); }, ReadCustomRgb);
}

// ---- t_musiclayer_data ----
// The older calls answer through the reads and writes of config_store_music_writes.cpp; a row
// that is not there counts as done, as it always did.

int ConfigStore::AddMusicLayer(int profile, std::u16string_view name) {
    return WriteNewMusicLayer(profile, name).value_or(0);
}

bool ConfigStore::DeleteMusicLayer(int layer_id) {
    const Status deleted = WriteMusicLayerDeleted(layer_id);
    return deleted.ok() || deleted.Is(ErrorCode::kNotFound);
}

bool ConfigStore::RenameMusicLayer(int layer_id, std::u16string_view name) {
    const Status renamed = WriteMusicLayerName(layer_id, name);
    return renamed.ok() || renamed.Is(ErrorCode::kNotFound);
}

int ConfigStore::ListMusicLayers(int profile, std::vector<MusicLayerInfo>& list) {
    // Like the other list queries, only the id, profile and name are read.
    std::lock_guard guard(lock_);
    list.clear();
    SQLiteStatement st;
    db_.Prepare(st, "SELECT * FROM t_musiclayer_data WHERE profile = ?");
    st.BindInt(1, profile);
    while (st.Step() == kSqliteRow) {
        MusicLayerInfo info;
        info.layer_id = st.ColumnInt(0);
        info.profile = st.ColumnInt(1);
        info.name = st.ColumnText16(2);
        list.push_back(std::move(info));
    }
    return static_cast<int>(list.size());
}

bool ConfigStore::GetMusicLayer(int layer_id, MusicLayerInfo& info) {
    const auto row = ReadMusicLayer(layer_id);
    if (!row || !row->has_value()) return false;
    info = **row;
    return true;
}

bool ConfigStore::UpdateMusicLayer(int layer_id, const MusicLayerInfo& info) {
    MusicLayerInfo settings = info;
    settings.layer_id = layer_id;
    const Status stored = WriteMusicLayerSettings(settings);
    return stored.ok() || stored.Is(ErrorCode::kNotFound);
}

bool ConfigStore::SelectMusicLayer(int profile, int layer_id) {
    // A failure keeps the previous selection.
    return WriteSelection("select music layer " + std::to_string(layer_id),
                          "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ?",
                          "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ? AND layer_id = ?",
                          profile, layer_id)
        .ok();
}

int ConfigStore::GetSelectedMusicLayer(int profile) {
    return ReadSelectedMusicLayer(profile).value_or(0);
}

// ---- t_keyprofile ----

int ConfigStore::AddProfile(const KeyProfile& profile) {
    return InsertKeyProfile(profile.name, profile.app, kKeyProfileUser);
}

bool ConfigStore::DeleteProfile(int profile_id) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "DELETE FROM t_keyprofile WHERE profile_id = ?");
    st.BindInt(1, profile_id);
    return StepOk(st.Step());
}

bool ConfigStore::RenameProfile(int profile_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "UPDATE t_keyprofile SET name = ? WHERE profile_id = ?");
    st.BindText16(1, name);
    st.BindInt(2, profile_id);
    return StepOk(st.Step());
}

Result<int> ConfigStore::WriteNewProfile(const KeyProfile& profile) {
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
    if (status && changes == 0) {
        return Status::Fail(
            ErrorCode::kNotFound,
            "cannot " + action + ": there is no such profile (" + database_path_ + ")");
    }
    return status;
}

Status ConfigStore::WriteProfileName(int profile_id, std::u16string_view name) {
    std::lock_guard guard(lock_);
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
    if (!row->has_value()) {
        return Result<std::u16string>::Fail(
            ErrorCode::kNotFound, "there is no key profile " + std::to_string(profile_id) + " (" +
                                      database_path_ + ")");
    }
    return **row;
}

bool ConfigStore::GetProfileName(int profile_id, std::u16string& name) {
    name.clear();
    const auto row = ReadProfileName(profile_id);
    if (!row || !row->has_value()) return false;
    name = **row;
    return true;
}

Result<std::optional<std::u16string>> ConfigStore::ReadProfileName(int profile_id) {
    std::lock_guard guard(lock_);
    return internal::ReadFirstRow<std::u16string>(
        db_, database_path_, "read the name of key profile " + std::to_string(profile_id),
        "SELECT name FROM t_keyprofile WHERE profile_id = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, profile_id); },
        [](const SQLiteStatement& st) { return st.ColumnText16(0); });
}

int ConfigStore::ListProfiles(int type, std::vector<KeyProfile>& list) {
    auto rows = ReadProfiles(type);
    list = rows ? std::move(*rows) : std::vector<KeyProfile>();
    return static_cast<int>(list.size());
}

Result<std::vector<KeyProfile>> ConfigStore::ReadProfiles(int type) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<KeyProfile>(
        db_, database_path_, "read the key profiles", "SELECT * FROM t_keyprofile WHERE type = ?",
        [&](SQLiteStatement& st) { st.BindInt(1, type); },
        [](const SQLiteStatement& st) {
            return KeyProfile{st.ColumnInt(0), st.ColumnText16(1), st.ColumnText16(2),
                              st.ColumnInt(3)};
        });
}

// ---- t_key_data ----

int ConfigStore::SetKey(const KeyAssignment& assignment) {
    const auto written = WriteKey(assignment);
    return written ? *written : 0;
}

Result<int> ConfigStore::WriteKey(const KeyAssignment& assignment) {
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
    Status status = internal::RunStatement(
        db_, database_path_, action,
        "DELETE FROM t_key_data WHERE profile = ? and keyvalue = ? and fnlayer = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, assignment.profile);
            st.BindInt(2, assignment.keyvalue);
            st.BindInt(3, assignment.fnlayer);
        });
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
        id = status ? InsertId(db_, kSqliteDone) : 0;
        if (status && id == 0)
            status = internal::StoreError(db_, kSqliteOk, action, database_path_);
    }
    // A failure keeps the old assignment.
    status = internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
    if (!status) return Result<int>::Fail(status);
    return id;
}

bool ConfigStore::GetKey(int profile, int fnlayer, int keyvalue, KeyAssignment& assignment) {
    const auto row = ReadKey(profile, fnlayer, keyvalue);
    if (!row || !row->has_value()) return false;
    assignment = **row;
    return true;
}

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

int ConfigStore::ListKeys(int profile, int fnlayer, std::vector<KeyAssignment>& list) {
    auto rows = ReadKeys(profile, fnlayer);
    list = rows ? std::move(*rows) : std::vector<KeyAssignment>();
    return static_cast<int>(list.size());
}

Result<std::vector<KeyAssignment>> ConfigStore::ReadKeys(int profile, int fnlayer) {
    std::lock_guard guard(lock_);
    return internal::ReadRows<KeyAssignment>(
        db_, database_path_, "read the key assignments",
        "SELECT * FROM t_key_data WHERE profile = ? and fnlayer = ?",
        [&](SQLiteStatement& st) {
            st.BindInt(1, profile);
            st.BindInt(2, fnlayer);
        },
        ReadKeyRow);
}

bool ConfigStore::DeleteProfileKeys(int profile) {
    std::lock_guard guard(lock_);
    SQLiteStatement st;
    db_.Prepare(st, "DELETE FROM t_key_data WHERE profile = ?");
    st.BindInt(1, profile);
    return StepOk(st.Step());
}

}  // namespace brevant
