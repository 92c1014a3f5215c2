#include "store/version_rule.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/utf.h"
#include "store/sqlite_db.h"

namespace brevant {

namespace {

// SQLite's files that belong to a database file.
constexpr const char* kSidecarSuffixes[] = {"-journal", "-wal", "-shm"};

// Tables whose every row was made by the user.
constexpr const char* kUserOnlyCounts[] = {
    "SELECT count(*) FROM t_key_rgb_data",     "SELECT count(*) FROM t_macro_data",
    "SELECT count(*) FROM t_macrorecord",      "SELECT count(*) FROM t_key_otherdata",
    "SELECT count(*) FROM t_customlight_data", "SELECT count(*) FROM t_customlightmode_data",
    "SELECT count(*) FROM t_customrgb_data",   "SELECT count(*) FROM t_custommodergb_data",
};

// Rows that differ from what the program writes by itself.
constexpr const char* kChangedConfigCount =
    "SELECT count(*) FROM t_configdata WHERE NOT (key IN ('version', 'tab_item') OR (key IN "
    "('gamemode', 'disable_alttab', 'disable_altf4', 'disable_win', 'sleep_light', "
    "'customlight_run', 'cur_customlightmode', 'fn_switchfunction') AND value = '0') OR (key = "
    "'keyboard_layout' AND value = '1') OR (key = 'button_respondtime' AND value = '2'))";

constexpr const char* kChangedLightCount =
    "SELECT count(*) FROM t_light_data WHERE NOT (name = 'radiname' AND mode BETWEEN 1 AND 20 "
    "AND colortype = 1 AND byte2 = 255 AND byte3 = 0 AND byte4 = 0 AND byte5 = (CASE WHEN mode = "
    "10 THEN 3 ELSE 0 END) AND byte6 = 15 AND byte7 = 10 AND sel = (CASE WHEN mode = 11 THEN 1 "
    "ELSE 0 END))";

// ?1 is the default user profile's name.
constexpr const char* kChangedProfileCount =
    "SELECT count(*) FROM t_keyprofile WHERE NOT ((profile_id = 1 AND name = 'QWERTY' AND type = "
    "1) OR (profile_id = 2 AND name = 'MAC' AND type = 1) OR (profile_id = 3 AND name = 'DVORAK' "
    "AND type = 1) OR (profile_id = 4 AND name = ?1 AND type = 2))";

// ?1 is the default music layer's name.
constexpr const char* kChangedMusicLayerCount =
    "SELECT count(*) FROM t_musiclayer_data WHERE NOT (profile = 1 AND name = ?1 AND deviceindex "
    "= 0 AND foremode = 19 AND fore_amplitude = 300 AND backmode = 0 AND backb_right = 100)";
constexpr const char* kMusicLayerCount = "SELECT count(*) FROM t_musiclayer_data";

constexpr const char* kKeyRows =
    "SELECT profile, keyvalue, fnlayer, layoutkeyvalue, layoutkeydesc, macrotype, macrovalue, "
    "macro2value, macro3value, macrodesc FROM t_key_data";

// The count of a one-number query, -1 when it cannot be read.
int CountOf(SQLiteDB& db, const char* sql, const std::u16string* text = nullptr) {
    SQLiteStatement st;
    if (db.Prepare(st, sql) != kSqliteOk) return -1;
    if (text != nullptr) st.BindText16(1, *text);
    if (st.Step() != kSqliteRow) return -1;
    return st.ColumnInt(0);
}

bool IsDefaultLayoutRow(const SQLiteStatement& st) {
    const int profile = st.ColumnInt(0);
    const std::vector<LayoutKeyRow>* rows = nullptr;
    if (profile == kMacLayoutProfile) rows = &MacLayoutRows();
    if (profile == kDvorakLayoutProfile) rows = &DvorakLayoutRows();
    if (rows == nullptr) return false;
    if (st.ColumnInt(2) != 0 || st.ColumnInt(3) != 0 || !st.ColumnText16(4).empty() ||
        st.ColumnInt(5) != kLayoutKeyMacroType || st.ColumnInt(7) != 0 || st.ColumnInt(8) != 0) {
        return false;
    }
    const int keyvalue = st.ColumnInt(1);
    const int macrovalue = st.ColumnInt(6);
    const std::u16string desc = st.ColumnText16(9);
    for (const LayoutKeyRow& row : *rows) {
        if (row.keyvalue == keyvalue) return row.macrovalue == macrovalue && row.macrodesc == desc;
    }
    return false;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves from to to without replacing anything at to. EEXIST in errno when to is taken.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // File systems without hard links: check, then rename.
    if (PathExists(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveDatabaseFiles(const std::string& path) {
    for (const char* suffix : kSidecarSuffixes) ::unlink((path + suffix).c_str());
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

UserDataCheck CheckForUserData(ConfigStore& store) {
    std::lock_guard guard(store.lock());
    SQLiteDB& db = store.connection();
    if (!db.IsOpen()) return UserDataCheck::kUnknown;
    bool user_data = false;
    auto add = [&](int count) {
        if (count < 0) return false;
        if (count > 0) user_data = true;
        return true;
    };
    for (const char* sql : kUserOnlyCounts) {
        if (!add(CountOf(db, sql))) return UserDataCheck::kUnknown;
    }
    const std::u16string profile_name = store.default_profile_name();
    const std::u16string layer_name = profile_name + u" 1";
    if (!add(CountOf(db, kChangedConfigCount)) || !add(CountOf(db, kChangedLightCount)) ||
        !add(CountOf(db, kChangedProfileCount, &profile_name)) ||
        !add(CountOf(db, kChangedMusicLayerCount, &layer_name))) {
        return UserDataCheck::kUnknown;
    }
    const int layers = CountOf(db, kMusicLayerCount);
    if (layers < 0) return UserDataCheck::kUnknown;
    if (layers > 1) user_data = true;

    SQLiteStatement st;
    if (db.Prepare(st, kKeyRows) != kSqliteOk) return UserDataCheck::kUnknown;
    int result;
    while ((result = st.Step()) == kSqliteRow) {
        if (!IsDefaultLayoutRow(st)) user_data = true;
    }
    if (result != kSqliteDone) return UserDataCheck::kUnknown;
    return user_data ? UserDataCheck::kUserData : UserDataCheck::kDefaultsOnly;
}

std::string BackupPath(const std::string& path, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    return path + ".backup-" + stamp;
}

bool MoveAsideAsBackup(const std::string& path, std::chrono::system_clock::time_point now,
                       std::string& backup_path) {
    backup_path.clear();
    const std::string base = BackupPath(path, now);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // A name whose journal is taken would pair the backup with a stranger's journal.
        bool sidecar_taken = false;
        for (const char* suffix : kSidecarSuffixes) {
            if (PathExists(candidate + suffix)) sidecar_taken = true;
        }
        if (sidecar_taken) continue;
        if (!MoveNoReplace(path, candidate)) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A journal left by an interrupted write belongs to this file: it goes along.
        for (const char* suffix : kSidecarSuffixes) {
            if (PathExists(path + suffix)) MoveNoReplace(path + suffix, candidate + suffix);
        }
        backup_path = candidate;
        return true;
    }
    return false;
}

VersionRuleResult OpenCheckingVersion(ConfigStore& store, const std::string& folder,
                                      const std::string& name,
                                      std::chrono::system_clock::time_point now) {
    VersionRuleResult result;
    result.opened = store.Open(folder, "", name);
    std::u16string version;
    store.GetConfigValue(kConfigProfile, u"version", version);
    if (version == kDatabaseVersion) return result;

    const std::string path = DatabasePath(folder, name);
    const UserDataCheck check = result.opened ? CheckForUserData(store) : UserDataCheck::kUnknown;
    if (store.opened() && !store.Close()) {
        result.error = "the database could not be closed";
        return result;
    }
    if (PathExists(path)) {
        if (check == UserDataCheck::kDefaultsOnly) {
            if (!RemoveDatabaseFiles(path)) {
                result.error = "cannot delete " + path + ": " + std::strerror(errno);
            }
        } else if (!MoveAsideAsBackup(path, now, result.backup_path)) {
            // Without a backup the old file stays in use rather than being lost.
            result.error = "cannot move " + path + " aside: " + std::strerror(errno);
            result.opened = store.Open(folder, "", name);
            return result;
        }
    }
    result.opened = store.Open(folder, "", name);
    result.recreated = result.opened && result.error.empty();
    if (!result.opened && result.error.empty()) result.error = "cannot open or create " + path;
    return result;
}

}  // namespace brevant
