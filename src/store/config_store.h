// The per-keyboard configuration database: one SQLite file per keyboard model under
// DocumentsDataFolder() + "db/", its schema and default rows, and every record operation the
// feature code uses. The feature code never writes SQL itself.
//
// Result conventions: every operation that can fail gives a Status, or a Result<T> with its
// value (platform/result.h); a failure is never silent and its reason names the action, SQLite's
// reason and the file.
//   reads    a missing single row is an empty optional (a selection reads 0), not an error; a
//            list holds every row or is an error, never part of them;
//   new rows the new row's id;
//   writes   an update, rename, selection or delete of a row that is not there fails with
//            kNotFound and changes nothing; a write of several statements is one transaction
//            that keeps everything as it was on any failure;
//   busy     another connection holding the file locked past the busy timeout is kBusy.
// On a closed store every operation fails, saying that the file is not open and, after a failed
// open or SetNotOpened, why.
//
// Threads: every operation holds the store's recursive mutex, so the keyboard worker and the
// window thread may share one store. A second store on the same file (its own connection) works
// beside it: connections are opened serialized and wait up to kSqliteBusyTimeoutMs for each
// other's locks. One thread may be named the quick thread (the one a person waits on): its
// calls wait at most its own short time for another connection's lock, and a call of another
// thread that is waiting for such a lock while the quick thread waits for the store gives way
// (it fails as busy) rather than keep the quick thread waiting behind it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// The store's recursive mutex. While the quick thread waits for it, quick_thread_waiting() is
// true.
class StoreMutex {
  public:
    void lock();
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void set_quick_thread(std::thread::id id) { quick_thread_ = id; }
    bool OnQuickThread() const { return quick_thread_.load() == std::this_thread::get_id(); }
    bool quick_thread_waiting() const { return quick_waiting_.load() > 0; }

  private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> quick_thread_{};
    std::atomic<int> quick_waiting_{0};
};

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
    // empty or holds '/' is refused with kInvalidArgument (it would name a file outside the "db"
    // folder). The failure is also kept for LastOpenStatus.
    Status Open(const std::string& folder, const std::string& subfolder, const std::string& name);
    // The same on a full path.
    Status OpenPath(const std::string& path);
    // Opens (or creates) DatabasePath(folder, subfolder, name), then Reset. A failed reset is the
    // result; the store stays open.
    Status OpenAndReset(const std::string& folder, const std::string& subfolder,
                        const std::string& name);
    // Creates the file at database_path() (and its folder), the schema and the default
    // profiles, and opens it. Ok at once when a connection is already open. The new database
    // is written to a temporary file beside it and put in place only when every statement and
    // the commit worked, so a failed creation (a full disk, a file-size limit) leaves no file
    // behind, and a second process never sees a half-made one; when another process put its
    // own new file in place first, that one is opened.
    Status CreateDatabase();
    // Deletes every row of every table and the autoincrement counters, then stores the default
    // profiles (the four key profiles, ids 1 to 4, the Mac and Dvorak layout rows and the
    // selected default music layer of configuration profile 1), in one transaction that keeps
    // everything on failure.
    Status Reset();
    // Reset, then the configuration defaults of `profile` with the Fn switch on the media
    // functions (1), in one transaction that keeps everything on failure.
    Status WriteFactoryReset(int profile);
    // Inserts the 11 configuration defaults and the 20 preset light rows of a configuration
    // profile that has no light rows yet; ok when the rows are there afterwards.
    Status WriteProfileDefaults(int profile);
    // Closes the connection; opened() is false afterwards when it closed.
    Status Close();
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
    // Names the quick thread: its statements wait at most wait_ms (and never longer than the
    // busy timeout) for another connection's lock, and other threads' waits for such a lock end
    // as soon as it waits for the store. A default id names none.
    void SetQuickThread(std::thread::id thread, int wait_ms);
    std::string database_path() const;
    const std::u16string& default_profile_name() const { return default_profile_name_; }
    // Names the default user profile and the default music layer; set before opening.
    void set_default_profile_name(std::u16string name) { default_profile_name_ = std::move(name); }

    // ---- Records ----

    // t_configdata. A missing row is nullopt (no default row is created here). Writing a key
    // without a row fails with kNotFound.
    Result<std::optional<std::u16string>> ReadConfigValue(int profile, std::u16string_view key);
    // As ReadConfigValue, but keyboard_layout, tab_item and button_respondtime have a default: a
    // missing row of one of them is added with it and the default is the value.
    Result<std::optional<std::u16string>> ReadConfigValueAddingDefault(int profile,
                                                                       std::u16string_view key);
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
    // A number that changes when another connection (another program) commits a change to the
    // database, and stays the same for this connection's own changes.
    Result<int64_t> DataVersion();
    // Mode 0 unmarks every row.
    Status WriteSelectedLightMode(int profile, int mode);

    // t_key_data. WriteKey keeps at most one row per (profile, keyvalue, fnlayer): the key's row
    // is deleted and, unless macrovalue is 0, the assignment inserted. The new key_id, or 0 when
    // the key's row was only removed (macrovalue 0); keyvalue 0 is kInvalidArgument. Any failed
    // step leaves the old row in place.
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

    // t_macro_data, t_macrorecord. Steps are read in record_index order.
    Result<std::vector<MacroInfo>> ReadMacros();
    Result<std::vector<MacroStep>> ReadMacroSteps(int macro_id);
    // The steps of all macros together.
    Result<int> ReadMacroStepCount();
    // A new macro (or a copy of one, info's macro_id ignored) returns its id. Renaming, setting
    // the playback of, or deleting a macro that has no row fails with kNotFound; a delete
    // removes the macro with its steps, both or neither.
    Result<int> WriteNewMacro(const MacroInfo& info);
    Result<std::optional<MacroInfo>> ReadMacro(int macro_id);
    Status WriteMacroName(int macro_id, std::u16string_view name);
    Status WriteMacroPlayback(const MacroInfo& info);
    Status WriteMacroDeleted(int macro_id);
    // Every step of the macro replaced by `steps`; one transaction, all or nothing.
    Status ReplaceMacroSteps(int macro_id, const std::vector<MacroStep>& steps);
    // Adds steps to what a macro has; one transaction, all or nothing.
    Status WriteMacroSteps(const std::vector<MacroStep>& steps);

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

    // Custom lights and custom light modes. A new one gets the default speed and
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

    // The connection, for code that reads the file beyond the record operations (the version
    // rule's check for user data). Hold lock() while using it.
    SQLiteDB& connection() { return db_; }
    StoreMutex& lock() { return lock_; }

  private:
    // Opens; on failure open_status_ says why and the connection keeps the reason for the
    // messages of later operations.
    bool OpenPathLocked(const std::string& path);
    bool OpenPathUnexplained(const std::string& path);
    // Makes the lookup indexes that a file written before them lacks (errors are ignored).
    void AddLookupIndexes();
    // The default rows of Reset and CreateDatabase; they run inside the caller's transaction
    // and stop at the first failure.
    Status InsertDefaultProfiles();
    Status InsertKeyProfile(std::u16string_view name, std::u16string_view app, int type);
    Status InsertLayoutRows(int profile, const std::vector<LayoutKeyRow>& rows);
    // The 11 configuration rows of a profile.
    Status InsertConfigDefaults(int profile);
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
    // Puts the store's own wait for other connections' locks on the connection just opened.
    void InstallBusyWait();
    static int OnBusy(void* store, int count);

    SQLiteDB db_;
    mutable StoreMutex lock_;
    std::string database_path_;
    Status open_status_ = Status::Ok();
    bool created_ = false;
    int busy_timeout_ms_ = kSqliteBusyTimeoutMs;
    // The open connection's busy timeout, the quick thread's wait, and when the statement now
    // waiting began to wait (used under the mutex, inside SQLite's call).
    int connection_busy_ms_ = kSqliteBusyTimeoutMs;
    std::atomic<int> quick_wait_ms_{kSqliteBusyTimeoutMs};
    std::chrono::steady_clock::time_point busy_since_{};
    std::u16string default_profile_name_{kInitialDefaultProfileName};
    bool opened_ = false;
};

}  // namespace brevant
