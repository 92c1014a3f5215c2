// ConfigStore: the file, the schema and the default rows.
#include "store/config_store.h"

#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"
#include "store/store_internal.h"

namespace brevant {

namespace {

// Built once per process, shared by every store; run in this order.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS t_configdata(config_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, key TEXT, value TEXT)",

    "CREATE TABLE IF NOT EXISTS t_light_data(light_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, mode INTEGER, colortype INTEGER, byte2 INTEGER, byte3 INTEGER, "
    "byte4 INTEGER, byte5 INTEGER, byte6 INTEGER, byte7 INTEGER, sel INTEGER)",
    "CREATE INDEX IF NOT EXISTS lightindex ON t_light_data(light_id)",

    "CREATE TABLE IF NOT EXISTS t_key_rgb_data(rgb_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "light_id INTEGER, keycode INTEGER, rgbvalue INTEGER)",
    "CREATE INDEX IF NOT EXISTS rgbindex ON t_key_rgb_data(rgb_id)",

    "CREATE TABLE IF NOT EXISTS t_keyprofile(profile_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT, app TEXT, type INTEGER)",
    "CREATE INDEX IF NOT EXISTS keyprofileindex ON t_keyprofile(profile_id)",

    "CREATE TABLE IF NOT EXISTS t_key_data(key_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, keyvalue INTEGER, fnlayer INTEGER, layoutkeyvalue INTEGER, "
    "layoutkeydesc TEXT, macrotype INTEGER, macrovalue INTEGER, macro2value INTEGER, "
    "macro3value INTEGER, macrodesc TEXT)",
    "CREATE INDEX IF NOT EXISTS keyindex ON t_key_data(key_id)",

    "CREATE TABLE IF NOT EXISTS t_macro_data(macro_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "play_times INTEGER, delay_type INTEGER, delay_time INTEGER, name TEXT)",
    "CREATE INDEX IF NOT EXISTS macroidindex ON t_macro_data(macro_id)",

    "CREATE TABLE IF NOT EXISTS t_macrorecord(record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "macro_id INTEGER, type INTEGER, record_index INTEGER, desc TEXT, value INTEGER)",
    "CREATE INDEX IF NOT EXISTS macrorecordindex ON t_macrorecord(record_id)",

    "CREATE TABLE IF NOT EXISTS t_key_otherdata(macro_value INTEGER PRIMARY KEY AUTOINCREMENT, "
    "macro_desc TEXT, param TEXT, type INTEGER)",
    "CREATE INDEX IF NOT EXISTS otheridindex ON t_key_otherdata(macro_value)",

    "CREATE TABLE IF NOT EXISTS t_customlight_data(customlight_id INTEGER PRIMARY KEY "
    "AUTOINCREMENT, profile INTEGER, name TEXT, speed INTEGER, brightness INTEGER)",
    "CREATE INDEX IF NOT EXISTS customlightindex ON t_customlight_data(customlight_id)",

    "CREATE TABLE IF NOT EXISTS t_customlightmode_data(customlight_id INTEGER PRIMARY KEY "
    "AUTOINCREMENT, profile INTEGER, name TEXT, brightness INTEGER)",
    "CREATE INDEX IF NOT EXISTS customlightmodeindex ON t_customlightmode_data(customlight_id)",

    "CREATE TABLE IF NOT EXISTS t_customrgb_data(customrgb_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "customlight_id INTEGER, keycode INTEGER, rgbvalue INTEGER, light_mode INTEGER, "
    "colortype INTEGER, light_type INTEGER)",
    "CREATE INDEX IF NOT EXISTS customrgbindex ON t_customrgb_data(customrgb_id)",

    "CREATE TABLE IF NOT EXISTS t_custommodergb_data(customrgb_id INTEGER PRIMARY KEY "
    "AUTOINCREMENT, customlight_id INTEGER, keycode INTEGER, rgbvalue INTEGER, "
    "light_mode INTEGER, colortype INTEGER, light_type INTEGER)",

    "CREATE TABLE IF NOT EXISTS t_musiclayer_data(layer_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, deviceindex INTEGER, foremode INTEGER, fore_amplitude INTEGER, "
    "backmode INTEGER, backb_right INTEGER, sel INTEGER)",
    "CREATE INDEX IF NOT EXISTS musiclayerindex ON t_musiclayer_data(layer_id)",

    // The lookups of a light's keys (a key's colour replaced, a light's keys read or deleted).
    // On the light alone: its keys are still read in the order they were stored, by this
    // program and by older copies of it.
    "CREATE INDEX IF NOT EXISTS customrgblightindex ON t_customrgb_data(customlight_id)",
    "CREATE INDEX IF NOT EXISTS custommodergblightindex ON "
    "t_custommodergb_data(customlight_id)",
};
// The indexes a file written before them gets at its first open; a file that has them is only
// read. Nothing depends on them but speed: one that cannot be made now (another program holds
// the file, a read-only file) is tried again at the next open.
constexpr const char* kLookupIndexes[] = {
    "CREATE INDEX IF NOT EXISTS customrgblightindex ON t_customrgb_data(customlight_id)",
    "CREATE INDEX IF NOT EXISTS custommodergblightindex ON "
    "t_custommodergb_data(customlight_id)",
};

// Empties every table plus sqlite_sequence, which holds SQLite's AUTOINCREMENT counters, so rows
// inserted after a reset are numbered from 1 again. Reset and WriteFactoryReset run these in this
// order inside one transaction and stop at the first failure.
constexpr const char* kResetStatements[] = {
    "DELETE FROM t_configdata",       "DELETE FROM t_light_data",
    "DELETE FROM t_key_rgb_data",     "DELETE FROM t_keyprofile",
    "DELETE FROM t_key_data",         "DELETE FROM t_macro_data",
    "DELETE FROM t_key_otherdata",    "DELETE FROM t_macrorecord",
    "DELETE FROM t_customlight_data", "DELETE FROM t_customlightmode_data",
    "DELETE FROM t_customrgb_data",   "DELETE FROM t_custommodergb_data",
    "DELETE FROM t_musiclayer_data",  "DELETE FROM sqlite_sequence",
};

constexpr const char* kInsertConfigSql =
    "INSERT INTO t_configdata(profile, key, value) VALUES (?, ?, ?);";

// Eleven placeholders in column order, bound 1 to 11 by the preset loop in WriteProfileDefaults.
constexpr const char* kInsertLightSql =
    "INSERT INTO t_light_data(profile, name, mode, colortype, byte2, byte3, byte4, byte5, byte6, "
    "byte7, sel) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr int kPresetLightModes = 20;

// Any successful stat counts, so a folder of that name reads as present; any stat error, not only
// a missing file, reads as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Keeps the trailing slash so a file name can be appended directly: "a/b/x.db" gives "a/b/". A
// path without a slash gives an empty string, which CreateDatabase takes as the current folder.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Built on the first call and returned by reference; each row holds a key's usage, the usage it
// sends and the text shown for it, which InsertLayoutRows stores under the MAC layout profile.
const std::vector<LayoutKeyRow>& MacLayoutRows() {
    static const std::vector<LayoutKeyRow> rows = {
        {227, 226, u"option"},  // left Windows key -> left Alt
        {226, 227, u"cmd"},     // left Alt -> left Windows key
    };
    return rows;
}

const std::vector<LayoutKeyRow>& DvorakLayoutRows() {
    // HID usage of the QWERTY key -> usage of the Dvorak character it types. A and M are the
    // same in both layouts and have no row.
    static const std::vector<LayoutKeyRow> rows = {
        {45, 47, u"[{"}, {46, 48, u"]}"}, {20, 52, u"'"}, {26, 54, u"<"},  {8, 55, u">"},
        {21, 19, u"P"},  {23, 28, u"Y"},  {28, 9, u"F"},  {24, 10, u"G"},  {12, 6, u"C"},
        {18, 21, u"R"},  {19, 15, u"L"},  {47, 56, u"?"}, {48, 46, u"=+"}, {22, 18, u"O"},
        {7, 8, u"E"},    {9, 24, u"U"},   {10, 12, u"I"}, {11, 7, u"D"},   {13, 11, u"H"},
        {14, 23, u"T"},  {15, 17, u"N"},  {51, 22, u"S"}, {52, 45, u"-_"}, {29, 51, u";:"},
        {27, 20, u"Q"},  {6, 13, u"J"},   {25, 14, u"K"}, {5, 27, u"X"},   {17, 5, u"B"},
        {54, 26, u"W"},  {55, 25, u"V"},  {56, 29, u"Z"},
    };
    return rows;
}

// Each sidecar name is the path with a suffix appended, and their unlink errors are ignored. Only
// the main file decides the result, and a main file already gone counts as removed.
bool RemoveDatabaseFiles(const std::string& path) {
    for (const char* suffix : kDatabaseSidecarSuffixes) ::unlink((path + suffix).c_str());
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

namespace {

// A temporary database name is this prefix, the pid, a dash, a per-process counter and this
// suffix, as in ".new-4242-0.db"; CreateDatabase builds it and NewDatabaseFileOwner parses it
// back.
constexpr std::string_view kNewDatabasePrefix = ".new-";
constexpr std::string_view kNewDatabaseSuffix = ".db";


}  // namespace

// Returns the pid that made a temporary database file, or nullopt for any other name, so a later
// run can find files left by a killed process. A sidecar file of such a database maps to the same
// pid.
std::optional<pid_t> NewDatabaseFileOwner(std::string_view name) {
    if (!name.starts_with(kNewDatabasePrefix)) return std::nullopt;
    name.remove_prefix(kNewDatabasePrefix.size());
    // At most one suffix is stripped, the first in the list that matches.
    for (const char* suffix : kDatabaseSidecarSuffixes) {
        if (name.ends_with(suffix)) {
            name.remove_suffix(std::string_view(suffix).size());
            break;
        }
    }
    if (!name.ends_with(kNewDatabaseSuffix)) return std::nullopt;
    name.remove_suffix(kNewDatabaseSuffix.size());
    // Splits at the first dash, since a pid has none: "4242-7" gives pid "4242" and counter "7"; a
    // name with no dash is rejected.
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view counter = name.substr(dash + 1);
    // The counter must be "0" or pass the same digit check as a pid; "0" is accepted on its own,
    // and it is what the first file a process makes carries.
    if (counter != "0" && !PidFromDigits(counter)) return std::nullopt;
    return PidFromDigits(name.substr(0, dash));
}

// Accepts exactly one path component: not empty, not "." or "..", with no '/' and no NUL. The
// two-character string_view puts NUL in the search set, where the plain literal would end before
// it.
bool IsPlainDatabaseName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::string DatabasePath(const std::string& folder, const std::string& name) {
    return folder + "db/" + name + "_data.db";
}

// An empty subfolder gives the two-argument path; otherwise it is one more folder under db/, as in
// "/x/db/s/kb_data.db".
std::string DatabasePath(const std::string& folder, const std::string& subfolder,
                         const std::string& name) {
    if (subfolder.empty()) return DatabasePath(folder, name);
    return folder + "db/" + subfolder + "/" + name + "_data.db";
}

ConfigStore::ConfigStore() = default;

ConfigStore::~ConfigStore() {
    std::lock_guard guard(lock_);
    if (opened_) {
        db_.Close();
        opened_ = false;
    }
}

bool ConfigStore::opened() const {
    std::lock_guard guard(lock_);
    return opened_;
}

// Asks the handle itself, not opened_: opened_ holds what the last open call reported and is
// cleared by Close only when the close succeeds.
bool ConfigStore::IsOpen() const {
    std::lock_guard guard(lock_);
    return db_.IsOpen();
}

Status ConfigStore::LastOpenStatus() const {
    std::lock_guard guard(lock_);
    return open_status_;
}

// True only when the last open linked a file it built itself into place; false when another
// process's file was there first or the file already existed.
bool ConfigStore::created() const {
    std::lock_guard guard(lock_);
    return created_;
}

// Applies to connections opened later: InstallBusyWait copies it into connection_busy_ms_, which
// OnBusy reads.
void ConfigStore::set_busy_timeout_ms(int ms) {
    std::lock_guard guard(lock_);
    busy_timeout_ms_ = ms;
}

// Other threads lock plainly. The quick thread first tries without waiting; when it has to wait,
// quick_waiting_ stays raised for the whole wait, and OnBusy then makes busy statements on other
// threads give up at once so the holder releases the mutex sooner.
void StoreMutex::lock() {
    if (!OnQuickThread()) {
        mutex_.lock();
        return;
    }
    if (mutex_.try_lock()) return;
    ++quick_waiting_;
    mutex_.lock();
    --quick_waiting_;
}

void ConfigStore::SetQuickThread(std::thread::id thread, int wait_ms) {
    quick_wait_ms_ = wait_ms;
    lock_.set_quick_thread(thread);
}

// Snapshots the timeout for this connection and installs OnBusy with the store as its context,
// which replaces SQLite's own busy timeout. Without a handle only the snapshot is taken.
void ConfigStore::InstallBusyWait() {
    connection_busy_ms_ = busy_timeout_ms_;
    if (db_.handle() != nullptr) sqlite3_busy_handler(db_.handle(), &ConfigStore::OnBusy, this);
}

int ConfigStore::OnBusy(void* store, int count) {
    // SQLite's thread, holding the store's mutex: another connection holds the lock a statement
    // needs. Nonzero: try again; zero: the statement fails as busy.
    constexpr auto kPoll = std::chrono::milliseconds(5);
    auto& self = *static_cast<ConfigStore*>(store);
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes count 0 on the first call for each wait, so the start time is taken there and
    // later calls measure from it.
    if (count == 0) self.busy_since_ = now;
    const bool quick = self.lock_.OnQuickThread();
    // While the quick thread waits for the store mutex, a statement on any other thread fails as
    // busy at once.
    if (!quick && self.lock_.quick_thread_waiting()) return 0;
    int allowed = self.connection_busy_ms_;
    // The quick thread keeps the smaller limit: with 5000 ms for the connection and 200 ms quick,
    // it gives up after about 200 ms.
    if (quick) allowed = std::min(allowed, self.quick_wait_ms_.load());
    const auto waited = now - self.busy_since_;
    const auto left = std::chrono::milliseconds(allowed) - waited;
    if (left <= std::chrono::milliseconds(0)) return 0;
    // Sleeps at most 5 ms per call, or the time left: a 12 ms limit sleeps 5, 5 and 2 ms, then the
    // next call returns 0.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kPoll));
    return 1;
}

std::string ConfigStore::database_path() const {
    std::lock_guard guard(lock_);
    return database_path_;
}

// A name that is not one path component fails before any file is touched, and the failure becomes
// the last open status.
Status ConfigStore::Open(const std::string& folder, const std::string& subfolder,
                         const std::string& name) {
    (void)subfolder;  // this form of the path has no subfolder
    std::lock_guard guard(lock_);
    if (!IsPlainDatabaseName(name)) {
        opened_ = false;
        open_status_ = Status::Fail(ErrorCode::kInvalidArgument,
                                    "\"" + name + "\" cannot name a database file");
        return open_status_;
    }
    opened_ = OpenPathLocked(DatabasePath(folder, name));
    return open_status_;
}

Status ConfigStore::OpenPath(const std::string& path) {
    std::lock_guard guard(lock_);
    opened_ = OpenPathLocked(path);
    return open_status_;
}

// The name and a non-empty subfolder must each be one path component. A failed open returns its
// status without resetting; an opened store is emptied and given its default rows by Reset, whose
// status is returned.
Status ConfigStore::OpenAndReset(const std::string& folder, const std::string& subfolder,
                                 const std::string& name) {
    std::lock_guard guard(lock_);
    if (!IsPlainDatabaseName(name) || (!subfolder.empty() && !IsPlainDatabaseName(subfolder))) {
        opened_ = false;
        open_status_ =
            Status::Fail(ErrorCode::kInvalidArgument,
                         "\"" + subfolder + "/" + name + "\" cannot name a database file");
        return open_status_;
    }
    opened_ = OpenPathLocked(DatabasePath(folder, subfolder, name));
    if (!opened_) return open_status_;
    return Reset();
}

// Every failed open ends with a failure status and the handle's closed reason set: a failure that
// left the status Ok gets the generic message.
bool ConfigStore::OpenPathLocked(const std::string& path) {
    const bool opened = OpenPathUnexplained(path);
    if (!opened && open_status_.ok()) {
        open_status_ = Status::Fail("cannot open the database " + path);
    }
    if (!opened) db_.set_closed_reason(open_status_.reason());
    return opened;
}

// Does nothing while the handle is open, so a working store keeps its path and status; otherwise
// path, status, opened_ and the closed reason all take the given failure.
void ConfigStore::SetNotOpened(const std::string& path, const Status& why) {
    std::lock_guard guard(lock_);
    if (db_.IsOpen()) return;
    database_path_ = path;
    open_status_ = why;
    opened_ = false;
    db_.set_closed_reason(why.reason());
}

// Clears path, created flag and status first, so an earlier failure does not carry into this
// attempt. A missing file is built by CreateDatabase.
bool ConfigStore::OpenPathUnexplained(const std::string& path) {
    database_path_ = path;
    created_ = false;
    open_status_ = Status::Ok();
    if (FileExists(path)) {
        // An already open handle is kept as it stands.
        if (db_.IsOpen()) return true;
        // Opened without SQLITE_OPEN_CREATE, so a file removed since the check fails instead of
        // being made empty.
        if (db_.Open(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                     busy_timeout_ms_)) {
            InstallBusyWait();
            // An existing file may lack the lookup indexes; a newly built one has them from
            // kSchema.
            AddLookupIndexes();
            return true;
        }
        open_status_ = Status::Fail("cannot open the database " + path + ": " + db_.open_error());
        return false;
    }
    return CreateDatabase().ok();
}

void ConfigStore::AddLookupIndexes() {
    // A file of another format has no such tables: the statement fails and changes nothing.
    for (const char* sql : kLookupIndexes) db_.Execute(sql);
}

// When the close fails, opened_ stays set and the failure is returned.
Status ConfigStore::Close() {
    std::lock_guard guard(lock_);
    if (!db_.Close()) {
        return Status::Fail("cannot close the database " + database_path_ + ": " +
                            db_.LastErrorMessage());
    }
    opened_ = false;
    return Status::Ok();
}

// Builds schema and default rows in a temporary file in the target's folder, closes it and
// hard-links it into place, so another process sees either no file or a complete one. Each failure
// sets open_status_ and returns with the handle closed.
Status ConfigStore::CreateDatabase() {
    std::lock_guard guard(lock_);
    if (db_.IsOpen()) return Status::Ok();
    created_ = false;
    const std::string folder = ParentFolder(database_path_);
    if (!folder.empty() && !CreateFolder(folder)) {
        open_status_ =
            Status::Fail("cannot create the database " + database_path_ + ": the folder " + folder +
                         " cannot be made (" + std::strerror(errno) + ")");
        return open_status_;
    }
    // Shared by every store in the process, so two stores creating at once get distinct names
    // under one pid.
    static std::atomic<unsigned> counter{0};
    // A short name of its own: the database's name may already be as long as a name can be.
    // The pid lets a later run tell the file of a killed process (NewDatabaseFileOwner).
    const std::string temporary = folder + std::string(kNewDatabasePrefix) +
                                  std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                                  std::string(kNewDatabaseSuffix);
    const bool made = CreateInTemporaryFile(temporary);
    // Closed before the link, so no connection of this store holds the file while it is linked and
    // its temporary name removed.
    db_.Close();
    if (!made) {
        RemoveDatabaseFiles(temporary);
        return open_status_;
    }
    // Put in place without replacing anything: a file that appeared meanwhile is another
    // process's new database, complete as well, and the one to use.
    const bool placed = ::link(temporary.c_str(), database_path_.c_str()) == 0;
    // Saved at once: RemoveDatabaseFiles calls unlink, which can change errno.
    const int link_error = errno;
    // The temporary name goes either way; after a link the content stays under database_path_.
    RemoveDatabaseFiles(temporary);
    // EEXIST is not an error here: the other process's file is opened below.
    if (!placed && link_error != EEXIST) {
        open_status_ = Status::Fail("cannot create the database " + database_path_ + ": " +
                                    std::strerror(link_error));
        return open_status_;
    }
    if (!db_.Open(database_path_.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                  busy_timeout_ms_)) {
        open_status_ =
            Status::Fail("cannot open the database " + database_path_ + ": " + db_.open_error());
        return open_status_;
    }
    InstallBusyWait();
    // True only for the process whose link placed the file.
    created_ = placed;
    return Status::Ok();
}

// Closing the handle is left to CreateDatabase. Every failure records its reason in open_status_
// and returns false.
bool ConfigStore::CreateInTemporaryFile(const std::string& temporary) {
    const auto fail = [&](const std::string& why) {
        open_status_ = Status::Fail("cannot create the database " + database_path_ + ": " + why);
        return false;
    };
    if (!db_.Open(temporary.c_str(),
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                  busy_timeout_ms_)) {
        return fail("the file cannot be made in " + ParentFolder(database_path_) + ": " +
                    db_.open_error());
    }
    InstallBusyWait();
    // One transaction: the new file is written once.
    SQLiteAutoTransaction transaction(&db_);
    if (!transaction.active()) return fail(transaction.error_message());
    for (const char* sql : kSchema) {
        if (db_.Execute(sql) != kSqliteOk) {
            const std::string why = db_.LastErrorMessage();
            // The message is read before Rollback, whose own result replaces the connection's last
            // error.
            transaction.Rollback();
            return fail(why);
        }
    }
    // The default rows go into the same transaction, so no file is placed with tables but without
    // them.
    if (!InsertDefaultProfiles().ok()) {
        const std::string why = db_.LastErrorMessage();
        transaction.Rollback();
        return fail("the default profiles could not be stored: " + why);
    }
    if (!transaction.Commit()) return fail(transaction.error_message());
    return true;
}

Status ConfigStore::InsertKeyProfile(std::u16string_view name, std::u16string_view app, int type) {
    return InsertRow("store the key profile " + Utf16ToUtf8(name),
                     "INSERT INTO t_keyprofile(name, app, type) VALUES (?, ?, ?);",
                     [&](SQLiteStatement& st) {
                         st.BindText16(1, name);
                         st.BindText16(2, app);
                         st.BindInt(3, type);
                     })
        .status();
}

// Each row becomes a layer-0 assignment of the layout macro type with layoutkeyvalue 0; the first
// failing WriteKey stops the loop and its status is returned, earlier rows left to the caller's
// transaction.
Status ConfigStore::InsertLayoutRows(int profile, const std::vector<LayoutKeyRow>& rows) {
    for (const LayoutKeyRow& row : rows) {
        KeyAssignment key;
        key.profile = profile;
        key.keyvalue = row.keyvalue;
        key.fnlayer = 0;
        key.layoutkeyvalue = 0;
        key.macrotype = kLayoutKeyMacroType;
        key.macrovalue = row.macrovalue;
        key.macrodesc = row.macrodesc;
        if (Status stored = WriteKey(key).status(); !stored) return stored;
    }
    return Status::Ok();
}

// Order matters: on a new or emptied file QWERTY, MAC and DVORAK take the first profile ids, and
// the layout rows are stored under the fixed kMacLayoutProfile and kDvorakLayoutProfile numbers
// rather than ids read back, so those numbers depend on this order.
Status ConfigStore::InsertDefaultProfiles() {
    std::lock_guard guard(lock_);
    Status status = InsertKeyProfile(u"QWERTY", u"", kKeyProfileLayout);
    if (status) status = InsertKeyProfile(u"MAC", u"", kKeyProfileLayout);
    if (status) status = InsertLayoutRows(kMacLayoutProfile, MacLayoutRows());
    if (status) status = InsertKeyProfile(u"DVORAK", u"", kKeyProfileLayout);
    if (status) status = InsertLayoutRows(kDvorakLayoutProfile, DvorakLayoutRows());
    if (status) status = InsertKeyProfile(default_profile_name_, u"", kKeyProfileUser);
    if (!status) return status;
    // A first music layer is written under kConfigProfile, named after the user profile with " 1"
    // added (a profile "Default" gives "Default 1"), and is then stored as the selected layer.
    const auto layer = WriteNewMusicLayer(kConfigProfile, default_profile_name_ + u" 1");
    if (!layer) return layer.status();
    return WriteSelectedMusicLayer(kConfigProfile, *layer);
}

// The deletes and the default rows share one transaction; the first failing statement stops the
// rest, and that status is what FinishWriteStatus receives.
Status ConfigStore::Reset() {
    std::lock_guard guard(lock_);
    const std::string action = "empty the database";
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    Status status = Status::Ok();
    for (const char* sql : kResetStatements) {
        status = internal::RunStatement(db_, database_path_, action, sql, [](SQLiteStatement&) {});
        if (!status) break;
    }
    if (status) status = InsertDefaultProfiles();
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

// Runs the same deletes and default profiles as Reset, then adds the given profile's settings,
// light presets and lazily made settings, all within one transaction.
Status ConfigStore::WriteFactoryReset(int profile) {
    std::lock_guard guard(lock_);
    const std::string action = "restore the factory settings";
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    Status status = Status::Ok();
    for (const char* sql : kResetStatements) {
        status = internal::RunStatement(db_, database_path_, action, sql, [](SQLiteStatement&) {});
        if (!status) break;
    }
    if (status && !InsertDefaultProfiles().ok()) {
        status = internal::StoreError(db_, kSqliteOk, action, database_path_);
    }
    if (status) status = WriteProfileDefaults(profile);
    // Comes after WriteProfileDefaults, whose defaults store fn_switchfunction as 0, so the stored
    // value ends as 1.
    if (status) status = WriteConfigValue(profile, u"fn_switchfunction", 1);
    // The rows a database gets when the window first reads it (the tab position among them):
    // without them every later store of such a value would find no row to change.
    for (const internal::LazyDefault& lazy : internal::kLazyDefaults) {
        if (!status) break;
        // Inserts a lazy default only where the profile has no row for that key, so a value
        // already written in this transaction is kept.
        status = internal::RunStatement(
            db_, database_path_, action,
            "INSERT INTO t_configdata(profile, key, value) SELECT ?1, ?2, ?3 WHERE NOT EXISTS "
            "(SELECT 1 FROM t_configdata WHERE profile = ?1 AND key = ?2)",
            [&](SQLiteStatement& st) {
                st.BindInt(1, profile);
                st.BindText16(2, lazy.key);
                st.BindText16(3, lazy.value);
            });
    }
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

// Inserts the eleven settings rows of a profile, version first, without checking for rows already
// there; WriteProfileDefaults decides through its light count.
Status ConfigStore::InsertConfigDefaults(int profile) {
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 11> kDefaults =
        {{
            {u"version", kDatabaseVersion},
            {u"gamemode", u"0"},
            {u"disable_alttab", u"0"},
            {u"disable_altf4", u"0"},
            {u"disable_win", u"0"},
            {u"sleep_light", u"0"},
            {u"keyboard_layout", u"1"},
            {u"customlight_run", u"0"},
            {u"cur_customlightmode", u"0"},
            {u"fn_switchfunction", u"0"},
            {u"button_respondtime", u"2"},
        }};
    std::lock_guard guard(lock_);
    return internal::RunStatementForEach(
        db_, database_path_, "store the default settings", kInsertConfigSql, kDefaults,
        [&](SQLiteStatement& st, const std::pair<std::u16string_view, std::u16string_view>& row) {
            st.BindInt(1, profile);
            st.BindText16(2, row.first);
            st.BindText16(3, row.second);
        });
}

// Makes sure a profile has its settings and 20 light presets, taking any t_light_data row of the
// profile as proof that both are present.
Status ConfigStore::WriteProfileDefaults(int profile) {
    std::lock_guard guard(lock_);
    const std::string action = "store the default settings";
    const auto count_rows = [&] {
        return internal::ReadFirstRow<int>(
            db_, database_path_, action, "select count(*)  from t_light_data WHERE profile = ?",
            [&](SQLiteStatement& st) { st.BindInt(1, profile); },
            [](const SQLiteStatement& st) { return st.ColumnInt(0); });
    };
    // Defaults that are there already need no write lock: a reader of the file (another
    // program's, or this one's at every start) takes none.
    if (db_.InAutocommit()) {
        const auto present = count_rows();
        if (!present) return present.status();
        if (present->value_or(0) >= 1) return Status::Ok();
    }
    // The count and the inserts form one write transaction, so a second connection ensuring
    // the same profile at the same time cannot insert the defaults twice.
    SQLiteAutoTransaction transaction(&db_);
    if (Status begun = internal::CheckBegun(transaction, db_, action, database_path_); !begun) {
        return begun;
    }
    // Counted again inside the transaction, since another connection may have written the defaults
    // after the first count.
    const auto count = count_rows();
    if (!count)
        return internal::FinishWriteStatus(transaction, db_, count.status(), action,
                                           database_path_);
    Status status = Status::Ok();
    // Both inserts depend on the light count alone; settings rows are never counted.
    if (count->value_or(0) < 1) status = InsertConfigDefaults(profile);
    if (status && count->value_or(0) < 1) {
        SQLiteStatement st;
        // If Prepare fails the loop never runs and rc carries the error.
        int rc = db_.Prepare(st, kInsertLightSql);
        for (int mode = 1; mode <= kPresetLightModes && rc == kSqliteOk; ++mode) {
            st.Reset();
            st.BindInt(1, profile);
            st.BindText(2, "radiname");
            st.BindInt(3, mode);
            st.BindInt(4, 1);    // colortype
            st.BindInt(5, 255);  // byte2
            st.BindInt(6, 0);    // byte3
            st.BindInt(7, 0);    // byte4
            // Each preset starts colourful with colour 0x0000FF (red in 0x00BBGGRR), brightness
            // 15, speed 10 and direction 0, except mode 10 at 3 (down); only mode 11 is selected.
            st.BindInt(8, mode == 10 ? 3 : 0);
            st.BindInt(9, 15);   // byte6
            st.BindInt(10, 10);  // byte7
            st.BindInt(11, mode == 11 ? 1 : 0);
            const int step = st.Step();
            // SQLITE_DONE means the row went in; any other result ends the loop with that code.
            rc = step == kSqliteDone ? kSqliteOk : step;
        }
        st.Finalize();
        if (rc != kSqliteOk) status = internal::StoreError(db_, rc, action, database_path_);
    }
    return internal::FinishWriteStatus(transaction, db_, status, action, database_path_);
}

}  // namespace brevant
