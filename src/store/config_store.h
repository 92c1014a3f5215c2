// The per-keyboard configuration database: one SQLite file per keyboard model under
// DocumentsDataFolder() + "db/", its schema and default rows, and every record operation the
// feature code uses. The feature code never writes SQL itself.
//
// Result conventions:
//   ok     true when the statement ran (SQLITE_OK, SQLITE_ROW or SQLITE_DONE), whether or not it
//          changed a row;
//   id     the new row id, 0 when the insert failed;
//   found  true when a row was found; out-values are written only then;
//   count  the number of records put into the caller's list (cleared first).
// On a closed store every operation gives false, 0 or an empty list.
//
// The Read* and Write* operations say more: a failed read is an error with the reason (a busy
// or damaged database), never an empty list; a write that changed nothing it should have says
// so. Everything that shows data to the user or builds packets from it uses these. The
// operations with plain results are built on them where they overlap.
//
// Threads: every operation holds the store's recursive mutex, so the keyboard worker and the
// window thread may share one store. A second store on the same file (its own connection) works
// beside it: connections are opened serialized and wait up to kSqliteBusyTimeoutMs for each
// other's locks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/config_records.h"
#include "store/sqlite_db.h"

namespace brevant {

// The database format this program writes; a file whose version row differs is replaced.
inline constexpr std::u16string_view kDatabaseVersion = u"1.0.1";
// The configuration profile number under which settings, lights and music layers are kept.
inline constexpr int kConfigProfile = 1;
inline constexpr std::u16string_view kInitialDefaultProfileName = u"默认配置";

// Music layer defaults for a new layer.
inline constexpr int kMusicDefaultDeviceIndex = 0;
inline constexpr int kMusicDefaultForeMode = 19;
inline constexpr int kMusicDefaultForeAmplitude = 300;
inline constexpr int kMusicDefaultBackMode = 0;
inline constexpr int kMusicDefaultBackBright = 100;
// Speed and brightness of a new custom light, brightness of a new custom light mode.
inline constexpr int kCustomLightDefaultSpeed = 15;
inline constexpr int kCustomLightDefaultBrightness = 15;

// One key row of a built-in layout profile (fnlayer 0, macrotype 2: another keyboard key).
struct LayoutKeyRow {
    int keyvalue;
    int macrovalue;
    const char16_t* macrodesc;
};
inline constexpr int kMacLayoutProfile = 2;
inline constexpr int kDvorakLayoutProfile = 3;
inline constexpr int kLayoutKeyMacroType = 2;
const std::vector<LayoutKeyRow>& MacLayoutRows();
const std::vector<LayoutKeyRow>& DvorakLayoutRows();

// SQLite's files that belong to a database file.
inline constexpr const char* kDatabaseSidecarSuffixes[] = {"-journal", "-wal", "-shm"};
// Deletes a database file and its sidecar files; true when the file is gone.
bool RemoveDatabaseFiles(const std::string& path);
// The process that made a new database's temporary file (".new-<pid>-<n>.db", or one of its
// sidecar files), told by its name; nullopt for any other name.
std::optional<pid_t> NewDatabaseFileOwner(std::string_view name);
// A name that can stand for one file inside the "db" folder: not empty, no '/', not "." or "..".
bool IsPlainDatabaseName(const std::string& name);
// "<folder>db/<name>_data.db"; folder ends with '/'.
std::string DatabasePath(const std::string& folder, const std::string& name);
// "<folder>db/<subfolder>/<name>_data.db" (no extra separator for an empty subfolder).
std::string DatabasePath(const std::string& folder, const std::string& subfolder,
                         const std::string& name);

class ConfigStore {
  public:
    ConfigStore();
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // ---- File, schema, defaults ----

    // Opens DatabasePath(folder, name) (subfolder is not used). An existing file is opened
    // read-write; while a connection is already open it is kept, even when the path now names
    // another file. A missing file is created by CreateDatabase. A name or subfolder that is
    // empty or holds '/' is refused (it would name a file outside the "db" folder).
    bool Open(const std::string& folder, const std::string& subfolder, const std::string& name);
    // The same on a full path.
    bool OpenPath(const std::string& path);
    // Opens (or creates) DatabasePath(folder, subfolder, name), then empties it back to the
    // defaults whatever the open gave.
    bool OpenAndReset(const std::string& folder, const std::string& subfolder,
                      const std::string& name);
    // Creates the file at database_path() (and its folder), the schema and the default
    // profiles, and opens it. True at once when a connection is already open. The new database
    // is written to a temporary file beside it and put in place only when every statement and
    // the commit worked, so a failed creation (a full disk, a file-size limit) leaves no file
    // behind, and a second process never sees a half-made one; when another process put its
    // own new file in place first, that one is opened. LastOpenStatus() says why it failed.
    bool CreateDatabase();
    // The four key profiles (ids 1 to 4 in a new database), the Mac and Dvorak layout rows and
    // the selected default music layer of configuration profile 1. True when all were stored.
    bool InsertDefaultProfiles();
    // Deletes every row of every table and the autoincrement counters, then the default
    // profiles, in one transaction.
    void Reset();
    // Reset with a reason, in one transaction that keeps everything on failure: every row
    // deleted, the default profiles, then the configuration defaults of `profile` with the Fn
    // switch on the media functions (1).
    Status WriteFactoryReset(int profile);
    // Inserts the configuration defaults and the 20 preset light rows of a configuration
    // profile that has no light rows yet. Always true.
    bool EnsureProfileDefaults(int profile);
    // The same, saying whether the rows are there afterwards.
    Status WriteProfileDefaults(int profile);
    // The 11 configuration rows of a profile.
    void InsertConfigDefaults(int profile);
    // Closes the connection; opened() is false afterwards when it closed.
    bool Close();
    // For a store that stays closed because opening path failed elsewhere: every operation's
    // failure then names the file and says why. Nothing happens while a connection is open.
    void SetNotOpened(const std::string& path, const Status& why);

    bool opened() const;
    bool IsOpen() const;
    // Why the last open or create failed; ok after one that worked.
    Status LastOpenStatus() const;
    // True when the last open created the file.
    bool created() const;
    // How long a statement waits for another connection's lock; applies from the next open.
    void set_busy_timeout_ms(int ms);
    std::string database_path() const;
    const std::u16string& default_profile_name() const { return default_profile_name_; }
    // Names the default user profile and the default music layer; set before opening.
    void set_default_profile_name(std::u16string name) { default_profile_name_ = std::move(name); }

    // ---- t_configdata ----

    // ok. A key without a row is not created.
    bool SetConfigValue(int profile, std::u16string_view key, std::u16string_view value);
    bool SetConfigValue(int profile, std::u16string_view key, int value);
    // found. value is cleared first. For keyboard_layout, tab_item and button_respondtime a
    // missing row is created with its default, value gets the default, and the result is still
    // false.
    bool GetConfigValue(int profile, std::u16string_view key, std::u16string& value);

    // ---- t_light_data ----

    // ok. Stores colortype and byte2 to byte7 of settings.
    bool UpdateLightMode(int profile, int mode, const LightModeRecord& settings);
    // ok of marking the row of mode (all other rows of the profile are unmarked first).
    bool SelectLightMode(int profile, int mode);
    // The selected mode, 0 when none.
    int GetSelectedLightMode(int profile);
    bool GetLightMode(int profile, int mode, LightModeRecord& record);

    // ---- t_key_rgb_data ----

    // Replaces the key's colour; rgbvalue 0 only removes it (result 0).
    int SetKeyRgb(int light_id, int keycode, int rgbvalue);
    int GetKeyRgbs(int light_id, std::vector<KeyRgbRecord>& list);

    // ---- t_macro_data, t_macrorecord ----

    // A macro played once (play_times 1, delay_type 1, delay_time 0).
    int AddMacro(std::u16string_view name);
    int AddMacroInfo(const MacroInfo& info);
    bool SetMacroName(int macro_id, std::u16string_view name);
    bool UpdateMacroPlayback(const MacroInfo& info);
    // ok of both deletes; the steps are deleted only when the macro was, both or neither.
    bool RemoveMacro(int macro_id);
    bool GetMacro(int macro_id, MacroInfo& info);
    int ListMacros(std::vector<MacroInfo>& list);
    // One transaction; a failing step does not stop the others. True when every step was
    // stored and the transaction committed.
    bool AddMacroSteps(const std::vector<MacroStep>& steps);
    // In record_index order.
    int GetMacroSteps(int macro_id, std::vector<MacroStep>& list);
    bool DeleteMacroSteps(int macro_id);
    // The steps of all macros together.
    int CountMacroSteps();

    // ---- t_key_otherdata ----

    // id: the new macro_value.
    int AddKeyOtherData(std::u16string_view desc, std::u16string_view param, int type);
    // found; without a row desc and param are empty and type 0.
    bool GetKeyOtherData(int macro_value, std::u16string& desc, std::u16string& param, int& type);

    // ---- t_customlight_data, t_customrgb_data ----

    int AddCustomLight(int profile, std::u16string_view name);
    bool SetCustomLightSpeed(int customlight_id, int speed);
    // found; speed is 0 without a row.
    bool GetCustomLightSpeed(int customlight_id, int& speed);
    // The light and its key colours, both or neither.
    bool DeleteCustomLight(int customlight_id);
    int ListCustomLights(int profile, std::vector<CustomLightInfo>& list);
    // Replaces the key's colour; light_mode 0 only removes it (result 0).
    int SetCustomRgb(const CustomRgbRecord& record);
    // Replaces every record's key, inserting whatever light_mode holds; one transaction.
    bool SetCustomRgbs(const std::vector<CustomRgbRecord>& records);
    int GetCustomRgbs(int customlight_id, std::vector<CustomRgbRecord>& list);

    // ---- t_customlightmode_data, t_custommodergb_data ----

    int AddCustomLightMode(int profile, std::u16string_view name);
    bool RenameCustomLightMode(int customlight_id, std::u16string_view name);
    bool SetCustomLightModeBrightness(int customlight_id, int brightness);
    // found; brightness is 0 without a row.
    bool GetCustomLightModeBrightness(int customlight_id, int& brightness);
    // The mode and its key colours, both or neither.
    bool DeleteCustomLightMode(int customlight_id);
    int ListCustomLightModes(int profile, std::vector<CustomLightInfo>& list);
    // Replaces the key's colour; light_mode 0 only removes it (result 0).
    int SetCustomModeRgb(const CustomRgbRecord& record);
    // Inserts every record (no delete first); one transaction.
    bool AddCustomModeRgbs(const std::vector<CustomRgbRecord>& records);
    bool DeleteCustomModeRgbs(int customlight_id);
    int GetCustomModeRgbs(int customlight_id, std::vector<CustomRgbRecord>& list);

    // ---- t_musiclayer_data ----

    int AddMusicLayer(int profile, std::u16string_view name);
    bool DeleteMusicLayer(int layer_id);
    bool RenameMusicLayer(int layer_id, std::u16string_view name);
    // Only layer_id, profile and name are read.
    int ListMusicLayers(int profile, std::vector<MusicLayerInfo>& list);
    bool GetMusicLayer(int layer_id, MusicLayerInfo& info);
    // Stores deviceindex, foremode, fore_amplitude, backmode and backb_right of info.
    bool UpdateMusicLayer(int layer_id, const MusicLayerInfo& info);
    bool SelectMusicLayer(int profile, int layer_id);
    // The selected layer_id, 0 when none.
    int GetSelectedMusicLayer(int profile);

    // ---- t_keyprofile ----

    // Always stored as a user profile (type 2).
    int AddProfile(const KeyProfile& profile);
    // The profile's key rows stay (DeleteProfileKeys removes them).
    bool DeleteProfile(int profile_id);
    bool RenameProfile(int profile_id, std::u16string_view name);
    // found; name is empty without a row.
    bool GetProfileName(int profile_id, std::u16string& name);
    int ListProfiles(int type, std::vector<KeyProfile>& list);

    // ---- t_key_data ----

    // Keeps at most one row per (profile, keyvalue, fnlayer): keyvalue 0 touches nothing;
    // otherwise the key's row is deleted and, unless macrovalue is 0, the assignment inserted.
    // The new key_id, or 0.
    int SetKey(const KeyAssignment& assignment);
    bool GetKey(int profile, int fnlayer, int keyvalue, KeyAssignment& assignment);
    int ListKeys(int profile, int fnlayer, std::vector<KeyAssignment>& list);
    bool DeleteProfileKeys(int profile);

    // ---- Reads and writes with a reason ----

    // t_configdata. A missing row is nullopt (no default row is created here). Writing a key
    // without a row fails with kNotFound.
    Result<std::optional<std::u16string>> ReadConfigValue(int profile, std::u16string_view key);
    Status WriteConfigValue(int profile, std::u16string_view key, std::u16string_view value);
    Status WriteConfigValue(int profile, std::u16string_view key, int value);
    // As WriteConfigValue, adding the row when the key has none.
    Status WriteConfigValueAdding(int profile, std::u16string_view key, std::u16string_view value);

    // t_light_data. Writing a mode without a row fails with kNotFound, and so does selecting
    // one (the old selection stays).
    Result<std::optional<LightModeRecord>> ReadLightMode(int profile, int mode);
    Status WriteLightMode(int profile, int mode, const LightModeRecord& settings);
    // 0 when no row is selected.
    Result<int> ReadSelectedLightMode(int profile);
    // Mode 0 unmarks every row.
    Status WriteSelectedLightMode(int profile, int mode);

    // t_key_data. WriteKey: as SetKey; the new key_id, or 0 when the key's row was removed
    // (macrovalue 0). Any failed step leaves the old row in place.
    Result<std::vector<KeyAssignment>> ReadKeys(int profile, int fnlayer);
    Result<std::optional<KeyAssignment>> ReadKey(int profile, int fnlayer, int keyvalue);
    Result<int> WriteKey(const KeyAssignment& assignment);

    // t_keyprofile. A new profile is a user profile (type 2); its id is returned. Deleting or
    // renaming a profile that has no row fails with kNotFound.
    Result<std::vector<KeyProfile>> ReadProfiles(int type);
    Result<int> WriteNewProfile(const KeyProfile& profile);
    Status WriteProfileDeleted(int profile_id);
    Status WriteProfileName(int profile_id, std::u16string_view name);
    Result<std::optional<std::u16string>> ReadProfileName(int profile_id);
    // The application a user profile is for (empty: none); a missing profile is an error.
    Status WriteProfileApp(int profile_id, std::u16string_view app);
    Result<std::u16string> ReadProfileApp(int profile_id);

    // t_macro_data, t_macrorecord.
    Result<std::vector<MacroInfo>> ReadMacros();
    Result<std::vector<MacroStep>> ReadMacroSteps(int macro_id);
    Result<int> ReadMacroStepCount();

    // t_key_otherdata: the new macro_value; the row of a macro_value (nullopt when none).
    Result<int> WriteKeyOtherData(std::u16string_view desc, std::u16string_view param, int type);
    Result<std::optional<KeyOtherData>> ReadKeyOtherData(int macro_value);

    // t_customlight_data, t_customrgb_data, t_customlightmode_data, t_custommodergb_data.
    Result<std::vector<CustomLightInfo>> ReadCustomLights(int profile);
    Result<std::optional<int>> ReadCustomLightSpeed(int customlight_id);
    Result<std::vector<CustomRgbRecord>> ReadCustomRgbs(int customlight_id);
    Result<std::vector<CustomLightInfo>> ReadCustomLightModes(int profile);
    Result<std::vector<CustomRgbRecord>> ReadCustomModeRgbs(int customlight_id);
    Result<std::optional<int>> ReadCustomLightModeBrightness(int customlight_id);

    // Custom lights and custom light modes with a reason. A new one gets the default speed and
    // brightness and its id is returned. Renaming, setting or deleting one that has no row fails
    // with kNotFound. A delete removes the light or mode with its key entries, both or neither.
    Result<int> WriteNewCustomLight(int profile, std::u16string_view name);
    Status WriteCustomLightName(int customlight_id, std::u16string_view name);
    Status WriteCustomLightSpeed(int customlight_id, int speed);
    Status WriteCustomLightDeleted(int customlight_id);
    // Replaces the entry of each record's key; one transaction, all or nothing.
    Status WriteCustomRgbs(const std::vector<CustomRgbRecord>& records);
    // Every key entry of the light replaced by the records; one transaction, all or nothing.
    Status ReplaceCustomRgbs(int customlight_id, const std::vector<CustomRgbRecord>& records);
    Result<int> WriteNewCustomLightMode(int profile, std::u16string_view name);
    Status WriteCustomLightModeName(int customlight_id, std::u16string_view name);
    Status WriteCustomLightModeBrightness(int customlight_id, int brightness);
    Status WriteCustomLightModeDeleted(int customlight_id);
    // Every key entry of the mode replaced by the records; one transaction, all or nothing.
    Status ReplaceCustomModeRgbs(int customlight_id, const std::vector<CustomRgbRecord>& records);

    // Macros with a reason. A new macro (or a copy of one, info's macro_id ignored) returns its
    // id. Renaming, setting the playback of, or deleting a macro that has no row fails with
    // kNotFound; a delete removes the macro with its steps, both or neither.
    // t_musiclayer_data. ReadMusicLayers gives every column; ReadSelectedMusicLayer 0 when no
    // layer of the profile is marked. WriteSelectedMusicLayer marks exactly that layer (kNotFound
    // when it is not the profile's, keeping the old mark); WriteMusicLayerSettings stores
    // deviceindex, foremode, fore_amplitude, backmode and backb_right.
    Result<std::vector<MusicLayerInfo>> ReadMusicLayers(int profile);
    Result<std::optional<MusicLayerInfo>> ReadMusicLayer(int layer_id);
    Result<int> ReadSelectedMusicLayer(int profile);
    Result<int> WriteNewMusicLayer(int profile, std::u16string_view name);
    Status WriteMusicLayerName(int layer_id, std::u16string_view name);
    Status WriteMusicLayerSettings(const MusicLayerInfo& info);
    Status WriteSelectedMusicLayer(int profile, int layer_id);
    Status WriteMusicLayerDeleted(int layer_id);

    Result<int> WriteNewMacro(const MacroInfo& info);
    Result<std::optional<MacroInfo>> ReadMacro(int macro_id);
    Status WriteMacroName(int macro_id, std::u16string_view name);
    Status WriteMacroPlayback(const MacroInfo& info);
    Status WriteMacroDeleted(int macro_id);
    // Every step of the macro replaced by `steps`; one transaction, all or nothing.
    Status ReplaceMacroSteps(int macro_id, const std::vector<MacroStep>& steps);
    // Adds steps to what a macro has; one transaction, all or nothing.
    Status WriteMacroSteps(const std::vector<MacroStep>& steps);

    // The connection, for code that reads the file beyond the record operations (the version
    // rule's check for user data). Hold lock() while using it.
    SQLiteDB& connection() { return db_; }
    std::recursive_mutex& lock() { return lock_; }

  private:
    // Opens; on failure the connection keeps the reason for the messages of later operations.
    bool OpenPathLocked(const std::string& path);
    bool OpenPathUnexplained(const std::string& path);
    // Makes the lookup indexes that a file written before them lacks (errors are ignored).
    void AddLookupIndexes();
    int InsertKeyProfile(std::u16string_view name, std::u16string_view app, int type);
    bool InsertLayoutRows(int profile, const std::vector<LayoutKeyRow>& rows);
    bool DeleteWithChildren(int id, const char* parent_sql, const char* children_sql);
    Status DeleteWithChildrenStatus(int id, const std::string& action, const char* parent_sql,
                                    const char* children_sql);
    // Marks row `id` of the profile as its selected one in one transaction: clear_sql sets sel of
    // every row of the profile, mark_sql sets it on the row (kNotFound when there is none); id 0
    // only clears. A failure keeps the previous selection.
    Status WriteSelection(const std::string& action, const char* clear_sql, const char* mark_sql,
                          int profile, int id);
    Result<int> InsertRow(const std::string& action, const char* sql,
                          const std::function<void(SQLiteStatement&)>& bind);

    bool CreateInTemporaryFile(const std::string& temporary);

    SQLiteDB db_;
    mutable std::recursive_mutex lock_;
    std::string database_path_;
    Status open_status_ = Status::Ok();
    bool created_ = false;
    int busy_timeout_ms_ = kSqliteBusyTimeoutMs;
    std::u16string default_profile_name_{kInitialDefaultProfileName};
    bool opened_ = false;
};

}  // namespace brevant
