#include "store/version_rule.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"
#include "store/sqlite_db.h"
#include "store/store_internal.h"

namespace brevant {

namespace {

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

constexpr int kCountFailed = -1;
constexpr int kCountBusy = -2;

// SQLite's locks on a database file: the pending byte at 1 GiB, the reserved byte after it and
// 510 shared bytes.
constexpr off_t kSqliteLockBytes = 0x40000000;
constexpr off_t kSqliteLockByteCount = 512;

bool IsBusy(int result) {
    return (result & 0xFF) == kSqliteBusy || (result & 0xFF) == kSqliteLocked;
}

// The count of a one-number query; kCountBusy when another connection holds the file locked,
// kCountFailed when it cannot be read otherwise.
int CountOf(SQLiteDB& db, const char* sql, const std::u16string* text = nullptr) {
    SQLiteStatement st;
    int rc = db.Prepare(st, sql);
    if (rc == kSqliteOk) {
        if (text != nullptr) st.BindText16(1, *text);
        rc = st.Step();
        if (rc == kSqliteRow) return st.ColumnInt(0);
    }
    return IsBusy(rc) ? kCountBusy : kCountFailed;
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

}  // namespace

UserDataCheck CheckForUserData(ConfigStore& store) {
    std::lock_guard guard(store.lock());
    SQLiteDB& db = store.connection();
    if (!db.IsOpen()) return UserDataCheck::kUnknown;
    bool user_data = false;
    int failure = 0;  // the first failed count
    auto add = [&](int count) {
        if (count < 0) {
            failure = count;
            return false;
        }
        if (count > 0) user_data = true;
        return true;
    };
    auto failed = [&] {
        return failure == kCountBusy ? UserDataCheck::kBusy : UserDataCheck::kUnknown;
    };
    for (const char* sql : kUserOnlyCounts) {
        if (!add(CountOf(db, sql))) return failed();
    }
    const std::u16string profile_name = store.default_profile_name();
    const std::u16string layer_name = profile_name + u" 1";
    if (!add(CountOf(db, kChangedConfigCount)) || !add(CountOf(db, kChangedLightCount)) ||
        !add(CountOf(db, kChangedProfileCount, &profile_name)) ||
        !add(CountOf(db, kChangedMusicLayerCount, &layer_name))) {
        return failed();
    }
    const int layers = CountOf(db, kMusicLayerCount);
    if (layers < 0) {
        failure = layers;
        return failed();
    }
    if (layers > 1) user_data = true;

    SQLiteStatement st;
    int result = db.Prepare(st, kKeyRows);
    if (result == kSqliteOk) {
        while ((result = st.Step()) == kSqliteRow) {
            if (!IsDefaultLayoutRow(st)) user_data = true;
        }
    }
    if (result != kSqliteDone)
        return IsBusy(result) ? UserDataCheck::kBusy : UserDataCheck::kUnknown;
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
        for (const char* suffix : kDatabaseSidecarSuffixes) {
            if (PathExists(candidate + suffix)) sidecar_taken = true;
        }
        if (sidecar_taken) continue;
        if (!MoveNoReplace(path, candidate)) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A journal left by an interrupted write belongs to this file: it goes along.
        for (const char* suffix : kDatabaseSidecarSuffixes) {
            if (PathExists(path + suffix)) MoveNoReplace(path + suffix, candidate + suffix);
        }
        backup_path = candidate;
        return true;
    }
    return false;
}

namespace {

// An advisory lock on "<database>.lock", held while a copy of the program opens the database.
// The kernel drops it when the process ends, so a crash leaves no stale lock.
class OpenLock {
  public:
    ~OpenLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    Status Take(const std::string& path, int wait_ms, Clock& clock) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return Status::Fail("cannot open the lock file " + path + ": " + std::strerror(errno));
        }
        const int64_t until = clock.NowMs() + wait_ms;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return Status::Fail("cannot lock " + path + ": " + std::strerror(errno));
            }
            if (clock.NowMs() >= until) {
                return Status::Fail(ErrorCode::kBusy,
                                    "another copy of the program is still opening the database "
                                    "(" +
                                        path + " is locked)");
            }
            clock.SleepMs(kLockPollMs);
        }
        return Status::Ok();
    }

  private:
    static constexpr int kLockPollMs = 20;
    int fd_ = -1;
};

enum class VersionState { kCurrent = 1, kOtherFormat };

// Whether the open file is a current database. Only a version row that was read and differs,
// a missing row, a missing t_configdata table or a file that is no database are another format;
// every other failure to read is an error and the file must be left alone.
Result<VersionState> JudgeVersion(ConfigStore& store, const std::string& path) {
    {
        std::lock_guard guard(store.lock());
        SQLiteDB& db = store.connection();
        SQLiteStatement st;
        int rc = db.Prepare(st,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                            "'t_configdata'");
        if (rc == kSqliteOk) rc = st.Step();
        if ((rc & 0xFF) == kSqliteNotADb) return VersionState::kOtherFormat;
        if (rc != kSqliteRow) {
            return Result<VersionState>::Fail(
                internal::StoreError(db, rc, "read the format version", path));
        }
        if (st.ColumnInt(0) == 0) return VersionState::kOtherFormat;
    }
    const auto version = store.ReadConfigValue(kConfigProfile, u"version");
    if (!version) return Result<VersionState>::Fail(version.status());
    if (!version->has_value() || **version != kDatabaseVersion) return VersionState::kOtherFormat;
    return VersionState::kCurrent;
}

// Whether another process holds any of the byte-range locks SQLite takes on a database file
// (the pending and reserved bytes and the shared range at 1 GiB). Closing the descriptor drops
// this process's own locks on the file, so it is asked only about a file that no connection of
// this process has locked (one that is no database).
bool OtherProcessLocks(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kSqliteLockBytes;
    probe.l_len = kSqliteLockByteCount;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Takes the file for this connection alone (SQLite's exclusive lock, waiting the busy timeout):
// refused while any other connection reads or writes it. A journal that a writer which ended
// without finishing left behind is rolled back by SQLite first, so the file is judged as its
// last complete write left it.
Status TakeWholeFile(ConfigStore& store, const std::string& path) {
    SQLiteDB& db = store.connection();
    int rc = db.Execute("BEGIN EXCLUSIVE");
    if (rc == kSqliteOk) return Status::Ok();
    // A file that is no database cannot be locked the SQLite way (the lock reads its header);
    // the same byte-range locks are asked about directly.
    if ((rc & 0xFF) == kSqliteNotADb) rc = OtherProcessLocks(path) ? kSqliteBusy : kSqliteOk;
    if (rc == kSqliteOk) return Status::Ok();
    if (IsBusy(rc)) {
        return Status::Fail(ErrorCode::kBusy,
                            "the database " + path +
                                " has another format, but another program is using it (it holds "
                                "the file locked); it is left as it is");
    }
    return internal::StoreError(db, rc, "take the database of another format for replacing", path);
}

Result<OpenedDatabase> OpenCheckingVersionHere(ConfigStore& store, const std::string& folder,
                                               const std::string& name,
                                               const VersionRuleOptions& options) {
    using R = Result<OpenedDatabase>;
    if (!IsPlainDatabaseName(name)) {
        return R::Fail(ErrorCode::kInvalidArgument, "\"" + name + "\" cannot name a database file");
    }
    const std::string path = DatabasePath(folder, name);
    if (!CreateFolder(folder + "db/")) {
        return R::Fail("cannot open the database " + path + ": its folder " + folder +
                       "db/ cannot be made (" + std::strerror(errno) + ")");
    }
    OpenLock lock;
    if (Status locked = lock.Take(path + ".lock", options.lock_wait_ms, ClockOr(options.clock));
        !locked) {
        return R::Fail(locked);
    }
    // New databases that a killed copy was making (no one else makes them while the lock is
    // held, and a copy that still runs keeps its own).
    RemoveFilesLeftBehind(folder + "db/", NewDatabaseFileOwner);

    OpenedDatabase opened;
    if (Status open = store.Open(folder, "", name); !open) return R::Fail(open);
    opened.created = store.created();
    if (!opened.created) {
        const auto state = JudgeVersion(store, path);
        if (!state) {
            store.Close();
            return R::Fail(state.status());
        }
        if (*state == VersionState::kOtherFormat) {
            std::unique_lock guard(store.lock());
            // Judged and moved only while no other connection holds the file in any way: a
            // program that reads it or writes it (its journal on disk) keeps it as it is. The
            // exclusive lock is held until the file has gone from its name.
            Status taken = TakeWholeFile(store, path);
            if (!taken) {
                store.Close();
                return R::Fail(taken);
            }
            const auto again = JudgeVersion(store, path);
            if (!again) {
                store.connection().Execute("ROLLBACK");
                store.Close();
                return R::Fail(again.status());
            }
            if (*again == VersionState::kCurrent) {
                store.connection().Execute("ROLLBACK");
            } else {
                const UserDataCheck check = CheckForUserData(store);
                if (check == UserDataCheck::kBusy) {
                    store.connection().Execute("ROLLBACK");
                    store.Close();
                    return R::Fail(
                        ErrorCode::kBusy,
                        "the database " + path + " is busy (another program holds it locked)");
                }
                bool removed = false;
                int move_error = 0;
                if (check == UserDataCheck::kDefaultsOnly) {
                    removed = RemoveDatabaseFiles(path);
                } else {
                    removed = MoveAsideAsBackup(path, options.now, opened.backup_path);
                }
                if (!removed) move_error = errno;
                store.connection().Execute("ROLLBACK");
                if (!store.Close()) {
                    return R::Fail("the database " + path + " could not be closed");
                }
                if (!removed && check == UserDataCheck::kDefaultsOnly) {
                    return R::Fail("cannot delete " + path + ": " + std::strerror(move_error));
                }
                if (!removed) {
                    // Without a backup the old file stays in use rather than being lost.
                    opened.warning = "the database has another format and cannot be moved aside (" +
                                     std::string(std::strerror(move_error)) +
                                     "); it is used as it is: " + path;
                    if (Status open = store.Open(folder, "", name); !open) return R::Fail(open);
                    return opened;
                }
                if (Status open = store.Open(folder, "", name); !open) return R::Fail(open);
                opened.recreated = true;
            }
        }
    }
    if (Status defaults = store.WriteProfileDefaults(kConfigProfile); !defaults) {
        store.Close();
        return R::Fail(defaults);
    }
    return opened;
}

}  // namespace

Result<OpenedDatabase> OpenCheckingVersion(ConfigStore& store, const std::string& folder,
                                           const std::string& name,
                                           const VersionRuleOptions& options) {
    auto opened = OpenCheckingVersionHere(store, folder, name, options);
    // A store left closed says why in the failures of everything done with it later.
    if (!opened && !store.IsOpen()) store.SetNotOpened(DatabasePath(folder, name), opened.status());
    return opened;
}

}  // namespace brevant
