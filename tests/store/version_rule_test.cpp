// Replacing a database of another format version, with a backup of anything the user made.
#include "store/version_rule.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "platform/clock.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;

// A fixed clock reading, so the timestamped backup names computed by the test match those
// OpenCheckingVersion makes.
std::chrono::system_clock::time_point FixedTime() {
    return std::chrono::system_clock::from_time_t(1700000000);
}

// Options for OpenCheckingVersion with now pinned to FixedTime; every other field keeps its
// default.
VersionRuleOptions Options() {
    VersionRuleOptions options;
    options.now = FixedTime();
    return options;
}

// Names of the entries directly inside folder that contain ".backup-", the marker BackupPath puts
// into its names; subfolders are not searched.
std::vector<std::string> Backups(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".backup-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Writes a database the way an earlier start left it, then applies change to it.
void PrepareFile(const std::string& folder, bool ensure_defaults, const char* version,
                 const std::function<void(ConfigStore&)>& change) {
    // Opens the store directly, without the version rule, so the file is written exactly as the
    // case describes.
    ConfigStore store;
    ASSERT_TRUE(store.Open(folder, "", test::kTestDbName));
    if (ensure_defaults) {
        ASSERT_TRUE(store.WriteProfileDefaults(1).ok());
    }
    if (version != nullptr) {
        const std::string v(version);
        // Widens the narrow version text one char per code unit, which is correct only for ASCII
        // version strings.
        ASSERT_TRUE(store.WriteConfigValue(1, u"version", std::u16string(v.begin(), v.end())).ok());
    }
    if (change) change(store);
}

TEST(VersionRuleTest, OutdatedFilesAreReplacedAndUserDataIsBackedUp) {
    struct Case {
        const char* name;
        bool ensure_defaults;
        const char* version;  // nullptr: row left as the defaults wrote it (or missing)
        std::function<void(ConfigStore&)> change;
        bool backup;
    };
    // Every case writes an outdated file and expects it to be recreated. backup is false only for
    // a brand-new file, bare defaults, and defaults plus a remembered tab.
    const std::vector<Case> cases = {
        {"brand-new file, no version row yet", false, nullptr, nullptr, false},
        {"defaults of an older version", true, "1.0.0", nullptr, false},
        {"defaults with a remembered tab", true, "1.0.0",
         [](ConfigStore& s) {
             // Makes the tab_item row first, then changes it; a remembered tab on its own is not
             // user data, so this case expects no backup.
             ASSERT_TRUE(s.ReadConfigValueAddingDefault(1, u"tab_item").ok());
             ASSERT_TRUE(s.WriteConfigValue(1, u"tab_item", 3).ok());
         },
         false},
        {"a macro", true, "1.0.0",
         [](ConfigStore& s) {
             ASSERT_TRUE(s.WriteNewMacro({0, u"mine", 1, 1, 0}).ok());
         },
         true},
        {"a user profile", true, "1.0.0",
         [](ConfigStore& s) {
             ASSERT_TRUE(s.WriteNewProfile({0, u"p", u"", 2}).ok());
         },
         true},
        {"a renamed default profile", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteProfileName(4, u"renamed").ok()); }, true},
        {"a key row of the default profile", true, "1.0.0",
         [](ConfigStore& s) {
             ASSERT_TRUE(s.WriteKey({0, 4, 4, 0, 0, u"", 2, 5, 0, 0, u"B"}).ok());
         },
         true},
        {"a changed Dvorak row", true, "1.0.0",
         [](ConfigStore& s) {
             // A changed row of a default profile counts as user data.
             ASSERT_TRUE(s.WriteKey({0, 3, 45, 0, 0, u"", 2, 46, 0, 0, u"x"}).ok());
         },
         true},
        {"a custom light", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteNewCustomLight(1, u"l").ok()); }, true},
        {"a custom light mode", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteNewCustomLightMode(1, u"m").ok()); }, true},
        {"a second music layer", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteNewMusicLayer(1, u"x").ok()); }, true},
        {"a changed preset light", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteSelectedLightMode(1, 3).ok()); }, true},
        {"a changed setting", true, "1.0.0",
         [](ConfigStore& s) { ASSERT_TRUE(s.WriteConfigValue(1, u"gamemode", 1).ok()); }, true},
        {"user data without a version row", false, nullptr,
         [](ConfigStore& s) {
             // A missing version row does not make user data disposable: the file is still
             // recreated, with a backup.
             ASSERT_TRUE(s.WriteNewMacro({0, u"mine", 1, 1, 0}).ok());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = DatabasePath(dir.path(), test::kTestDbName);
        PrepareFile(dir.path(), c.ensure_defaults, c.version, c.change);
        // The file's bytes before the rule runs, compared later against the backup.
        const std::string before = test::ReadFileOrEmpty(path);

        ConfigStore store;
        const auto result = OpenCheckingVersion(store, dir.path(), test::kTestDbName, Options());
        ASSERT_TRUE(result.ok()) << result.reason();
        EXPECT_TRUE(store.opened());
        // Each file here already existed and was outdated, so the result is recreated, not
        // created.
        EXPECT_TRUE(result->recreated);
        EXPECT_FALSE(result->created);
        EXPECT_EQ(result->warning, "");

        // A new database: defaults only, with the configuration profile's defaults ensured.
        RawDb fresh(path);
        // The recreated file carries the current version text.
        EXPECT_EQ(fresh.Text("SELECT value FROM t_configdata WHERE profile = 1 AND key = "
                             "'version'"),
                  "1.0.1");
        // The new file holds 11 configuration rows for profile 1, the version row among them, and
        // no macros.
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_configdata"), 11);
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_macro_data"), 0);
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_keyprofile"), 4);

        if (c.backup) {
            // The backup takes the timestamped name for FixedTime, and it is the only backup in
            // the folder.
            ASSERT_EQ(result->backup_path, BackupPath(path, FixedTime()));
            EXPECT_EQ(Backups(dir.path() + "db/").size(), 1u);
            // The backup is a byte-for-byte copy of the old file.
            EXPECT_EQ(test::ReadFileOrEmpty(result->backup_path), before);  // untouched copy
        } else {
            EXPECT_EQ(result->backup_path, "");
            EXPECT_TRUE(Backups(dir.path() + "db/").empty());
        }
    }
}

TEST(VersionRuleTest, ACurrentFileStaysAsItWas) {
    test::TempDir dir;
    // The version row is left as the defaults wrote it, which the rule accepts as current.
    PrepareFile(dir.path(), true, nullptr, [](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"kept", 1, 1, 0}).ok());
    });
    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), test::kTestDbName, Options());
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_FALSE(result->recreated);
    EXPECT_FALSE(result->created);
    EXPECT_EQ(result->backup_path, "");
    // The macro is still there, so the file was neither recreated nor replaced.
    EXPECT_EQ(store.ReadMacros().value_or({}).size(), 1u);
    EXPECT_TRUE(Backups(dir.path() + "db/").empty());
}

TEST(VersionRuleTest, TheFirstStartCreatesACurrentDatabaseThatStays) {
    test::TempDir dir;
    {
        ConfigStore store;
        const auto first = OpenCheckingVersion(store, dir.path(), "kb", Options());
        ASSERT_TRUE(first.ok()) << first.reason();
        // No file existed, so the rule reports that it created one, not that it recreated one.
        EXPECT_TRUE(first->created);
        EXPECT_FALSE(first->recreated);  // nothing to judge in a file this open made
        // ReadConfigValue returns a result holding an optional value; the double dereference
        // reaches the text, which must equal kDatabaseVersion.
        EXPECT_EQ(**store.ReadConfigValue(1, u"version"), kDatabaseVersion);
        ASSERT_TRUE(store.WriteNewMacro({0, u"m", 1, 1, 0}).ok());
    }
    ConfigStore store;
    const auto second = OpenCheckingVersion(store, dir.path(), "kb", Options());
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->recreated);
    EXPECT_FALSE(second->created);
    // The reopened file still has the macro and no steps, so the second start kept it.
    EXPECT_EQ(store.ReadMacroStepCount().value_or(-1), 0);
    EXPECT_EQ(store.ReadMacros().value_or({}).size(), 1u);
}

TEST(VersionRuleTest, AFileThatIsNoDatabaseIsBackedUp) {
    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.path() + "db"));
    const std::string path = DatabasePath(dir.path(), "kb");
    // 4096 bytes of text with no SQLite header: not a database at all.
    test::WriteFile(path, std::string(4096, 'x'));
    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(result->recreated);
    ASSERT_NE(result->backup_path, "");
    // Even a file that is not a database is kept as a backup before it is replaced.
    EXPECT_EQ(test::ReadFileOrEmpty(result->backup_path), std::string(4096, 'x'));
    EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_keyprofile"), 4);
}

TEST(VersionRuleTest, BackupsNeverReplaceAnExistingFile) {
    test::TempDir dir;
    const std::string path = DatabasePath(dir.path(), "kb");
    PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"first", 1, 1, 0}).ok());
    });
    // The name the first backup would take: the path, then ".backup-", then the local time of
    // FixedTime formatted by strftime.
    const std::string taken = BackupPath(path, FixedTime());
    EXPECT_EQ(
        taken, path + ".backup-" + [] {
            char stamp[32];
            std::time_t t = 1700000000;
            std::tm local{};
            localtime_r(&t, &local);
            std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
            return std::string(stamp);
        }());
    // Takes that name, and also the journal name a "-2" backup would need, so "-2" must be skipped
    // as well and "-3" is expected.
    test::WriteFile(taken, "an older backup");
    test::WriteFile(taken + "-2-journal", "a stranger's journal");

    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(result->backup_path, taken + "-3");
    // The older backup is left as it was.
    EXPECT_EQ(test::ReadFileOrEmpty(taken), "an older backup");
    // The new backup is a readable database that holds the macro.
    EXPECT_EQ(RawDb(result->backup_path).Int("SELECT count(*) FROM t_macro_data"), 1);
}

TEST(VersionRuleTest, AJournalLeftBesideTheFileGoesWithTheBackup) {
    test::TempDir dir;
    const std::string path = DatabasePath(dir.path(), "kb");
    PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"m", 1, 1, 0}).ok());
    });
    // A journal file that is not hot (no valid header) is ignored by SQLite when read.
    test::WriteFile(path + "-journal", "");
    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
    ASSERT_TRUE(result.ok()) << result.reason();
    ASSERT_NE(result->backup_path, "");
    // The journal moves along with the backup, under the backup's name, and none is left beside
    // the new file.
    EXPECT_TRUE(test::FileExists(result->backup_path + "-journal"));
    EXPECT_FALSE(test::FileExists(path + "-journal"));
}

TEST(VersionRuleTest, WithoutABackupTheOldFileStaysInUse) {
    test::TempDir dir;
    // The database's own name fits a file name, its backup name does not (NAME_MAX 255).
    const std::string name(235, 'k');
    ConfigStore old;
    ASSERT_TRUE(old.Open(dir.path(), "", name));
    ASSERT_TRUE(old.WriteProfileDefaults(1).ok());
    ASSERT_TRUE(old.WriteConfigValue(1, u"version", u"1.0.0").ok());
    ASSERT_TRUE(old.WriteNewMacro({0, u"precious", 1, 1, 0}).ok());
    // Closing releases the connection, so the rule can judge the file.
    old.Close();

    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), name, Options());
    ASSERT_TRUE(result.ok()) << result.reason();
    // The backup name cannot be made, so the rule keeps the old file, reports a warning and does
    // not recreate it.
    EXPECT_NE(result->warning, "");
    EXPECT_FALSE(result->recreated);
    EXPECT_EQ(result->backup_path, "");
    const std::vector<MacroInfo> macros = store.ReadMacros().value_or({});
    ASSERT_EQ(macros.size(), 1u);
    // The user's macro is still readable through the store the rule opened.
    EXPECT_EQ(macros[0].name, u"precious");
}

TEST(VersionRuleTest, AFileAnotherConnectionHoldsIsNeitherJudgedNorMoved) {
    // Another program reads or writes an outdated file with user data: whatever lock it holds,
    // nothing may be judged, moved or recreated, and what it does with the file afterwards
    // (its commit) ends up in the file.
    struct Case {
        const char* name;
        // Takes the lock through the connections given; returns false when it could not.
        std::function<bool(RawDb& other, RawDb& helper)> hold;
        bool journal;  // its journal is on disk while it holds the lock
    };
    const std::vector<Case> cases = {
        {"a reader (shared lock)",
         [](RawDb& other, RawDb&) {
             // BEGIN alone takes no lock; the SELECT inside the transaction takes a shared lock
             // and holds it until the transaction ends.
             return other.Exec("BEGIN") && other.Int("SELECT count(*) FROM t_macro_data") == 1;
         },
         false},
        {"a writer (reserved lock)",
         [](RawDb& other, RawDb&) {
             // An INSERT inside a deferred transaction takes a reserved lock and writes the
             // rollback journal.
             return other.Exec("BEGIN; INSERT INTO t_macro_data(name) VALUES ('theirs')");
         },
         true},
        {"a writer waiting for a reader to finish (pending lock)",
         [](RawDb& other, RawDb& helper) {
             // helper becomes a reader that holds a shared lock.
             if (!helper.Exec("BEGIN") || helper.Int("SELECT count(*) FROM t_macro_data") != 1)
                 return false;
             // A busy timeout of 0 makes other's COMMIT fail at once as busy instead of waiting
             // for the reader.
             if (!other.Exec("PRAGMA busy_timeout = 0; BEGIN; INSERT INTO t_macro_data(name) "
                             "VALUES ('theirs')"))
                 return false;
             // Its commit is refused while the reader reads; it keeps the pending lock.
             if (other.Exec("COMMIT")) return false;
             // Once the reader ends, other still holds the pending lock from its refused commit,
             // and its journal stays on disk.
             return helper.Exec("COMMIT");
         },
         true},
        {"a writer committing (exclusive lock)",
         [](RawDb& other, RawDb&) {
             // BEGIN EXCLUSIVE takes the exclusive lock at once.
             return other.Exec(
                 "BEGIN EXCLUSIVE; INSERT INTO t_macro_data(name) VALUES "
                 "('theirs')");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = DatabasePath(dir.path(), "kb");
        PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) {
            ASSERT_TRUE(s.WriteNewMacro({0, u"precious", 1, 1, 0}).ok());
        });
        const std::string before = test::ReadFileOrEmpty(path);
        RawDb other(path);
        RawDb helper(path);
        ASSERT_TRUE(c.hold(other, helper));
        // Checks that the journal state matches what the case claims before the rule runs.
        ASSERT_EQ(test::FileExists(path + "-journal"), c.journal);

        ConfigStore store;
        // A short wait keeps each case quick; the rule must give up with kBusy instead of
        // outlasting the other connection.
        store.set_busy_timeout_ms(20);
        const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.status().Is(ErrorCode::kBusy)) << result.reason();
        // The failure message names the database path.
        EXPECT_NE(result.reason().find(path), std::string::npos) << result.reason();
        EXPECT_FALSE(store.opened());
        EXPECT_TRUE(Backups(dir.path() + "db/").empty());
        // The file and its journal are exactly as the other connection left them.
        EXPECT_EQ(test::ReadFileOrEmpty(path), before);
        EXPECT_EQ(test::FileExists(path + "-journal"), c.journal);

        // The other program finishes: what it wrote is in the file.
        store.Close();
        // Restores a long busy timeout, because the pending case set it to 0, so the commit waits
        // instead of failing.
        other.Exec("PRAGMA busy_timeout = 5000");
        EXPECT_TRUE(other.Exec("COMMIT"));
        // Readers wrote nothing; only the writer cases, the ones with a journal, add a second
        // macro row.
        EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_macro_data"), c.journal ? 2 : 1);
        // The old version row is still there: nothing recreated the file.
        EXPECT_EQ(RawDb(path).Text("SELECT value FROM t_configdata WHERE key = 'version'"),
                  "1.0.0");
    }
}

TEST(VersionRuleTest, ADamagedFileIsAnErrorNotAnotherFormat) {
    test::TempDir dir;
    const std::string path = DatabasePath(dir.path(), "kb");
    PrepareFile(dir.path(), true, nullptr, [](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"precious", 1, 1, 0}).ok());
    });
    // The header stays, a page of the schema is overwritten.
    std::string bytes = test::ReadFileOrEmpty(path);
    // Makes sure the file extends well past the region about to be overwritten.
    ASSERT_GT(bytes.size(), 8192u);
    // Overwrites everything after the 100-byte SQLite header on the first page, which holds the
    // schema table; the header is left intact, so the file still looks like a database.
    for (size_t i = 100; i < 4096; ++i) bytes[i] = '\x55';
    test::WriteFile(path, bytes);
    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
    // Damage is reported as an error: no backup is made and the file's bytes stay unchanged.
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(Backups(dir.path() + "db/").empty());
    EXPECT_EQ(test::ReadFileOrEmpty(path), bytes);
}

TEST(VersionRuleTest, ANameThatLeavesTheDatabaseFolderIsRefused) {
    test::TempDir dir;
    PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"m", 1, 1, 0}).ok());
    });
    // A file one folder up that the rule must never move.
    test::WriteFile(dir.path() + "outside_data.db", "not ours");
    // Each name is empty, a dot name, or contains a separator, and must be refused with
    // kInvalidArgument.
    for (const std::string name : {"../outside", "", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        ConfigStore store;
        const auto result = OpenCheckingVersion(store, dir.path(), name, Options());
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.status().Is(ErrorCode::kInvalidArgument)) << result.reason();
    }
    EXPECT_EQ(test::ReadFileOrEmpty(dir.path() + "outside_data.db"), "not ours");
    std::vector<std::string> everything;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        everything.push_back(entry.path().filename().string());
    }
    // No backup appears in the scratch folder or in its db folder.
    EXPECT_TRUE(Backups(dir.path()).empty());
    EXPECT_TRUE(Backups(dir.path() + "db/").empty());
}

TEST(VersionRuleTest, AnOpenInProgressElsewhereIsWaitedFor) {
    // Another copy of the program holds the open lock: this one waits and then says so, and
    // judges nothing meanwhile (a new file without its version row is what the other copy is
    // still writing).
    test::TempDir dir;
    // Opening the store alone gives a file with four key profiles but no configuration rows, like
    // the file of a start still in progress.
    PrepareFile(dir.path(), false, nullptr, nullptr);
    const std::string path = DatabasePath(dir.path(), "kb");
    // Holds an exclusive flock on the ".lock" file beside the database; the rule is expected to
    // wait on this lock.
    const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // The rule waits through this clock; its slept_ms total must reach lock_wait_ms before the
    // rule gives up.
    ManualClock clock;
    VersionRuleOptions options = Options();
    options.clock = &clock;
    options.lock_wait_ms = 500;
    ConfigStore store;
    const auto result = OpenCheckingVersion(store, dir.path(), "kb", options);
    ::close(fd);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.status().Is(ErrorCode::kBusy)) << result.reason();
    EXPECT_GE(clock.slept_ms(), 500);
    EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_keyprofile"), 4);  // untouched
    // No configuration rows were written, so the half-made file was neither judged nor recreated.
    EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_configdata"), 0);

    // Given back, the same open goes through.
    ConfigStore again;
    // With the flock released, the same options succeed.
    ASSERT_TRUE(OpenCheckingVersion(again, dir.path(), "kb", options).ok());
}

TEST(VersionRuleTest, TwoFirstStartsAtOnceLoseNothing) {
    // Repeated so that the race between two first starts has many chances to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        std::atomic<int> failures{0};
        // Each thread opens its own store through the rule and writes one key row; a failed open
        // or a failed write counts as a failure.
        const auto start = [&](int key) {
            ConfigStore store;
            const auto opened = OpenCheckingVersion(store, dir.path(), "kb", Options());
            if (!opened) {
                ++failures;
                return;
            }
            if (!store.WriteKey({0, 4, key, 0, 0, u"", 2, 5, 0, 0, u"B"})) ++failures;
        };
        std::thread a(start, 4), b(start, 5);
        a.join();
        b.join();
        EXPECT_EQ(failures.load(), 0);
        const std::string path = DatabasePath(dir.path(), "kb");
        // Both key rows exist, so neither start recreated the file the other made, and no backup
        // was taken.
        EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_key_data WHERE profile = 4"), 2);
        EXPECT_TRUE(Backups(dir.path() + "db/").empty());
    }
}

TEST(UserDataCheckTest, ClosedStoreAndForeignSchemaAreUnknown) {
    ConfigStore closed;
    // A store that never opened cannot be checked.
    EXPECT_EQ(CheckForUserData(closed), UserDataCheck::kUnknown);

    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.path() + "db"));
    const std::string path = DatabasePath(dir.path(), "kb");
    {
        SQLiteDB db;
        ASSERT_TRUE(db.Open(path.c_str(), 0x6));
        // A lone t_configdata table is a schema the store did not make; the check must report
        // kUnknown here, not a verdict about user data.
        ASSERT_EQ(db.Execute("CREATE TABLE t_configdata(profile INTEGER, key TEXT, value TEXT)"),
                  kSqliteOk);
    }
    ConfigStore store;
    ASSERT_TRUE(store.Open(dir.path(), "", "kb"));
    EXPECT_EQ(CheckForUserData(store), UserDataCheck::kUnknown);
}

TEST(VersionRuleTest, AFailedOpenNamesTheFileAndTheCauseAndSoDoesEveryLaterUse) {
    // Whatever stops the open, its message and the message of every later operation on the
    // store that stayed closed name the database file and why.
    struct Case {
        const char* name;
        // Prepares the documents folder (ending in '/') and gives it back.
        std::function<std::string(const std::string& scratch)> folder;
        // Text of the system error the message must contain, as strerror gives it.
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"the documents folder is a file",
         [](const std::string& scratch) {
             // A plain file named Documents makes the folder path unusable, so the expected cause
             // is the ENOTDIR text.
             test::WriteFile(scratch + "Documents", "a file");
             return scratch + "Documents/";
         },
         std::strerror(ENOTDIR)},
        {"a folder where the database should be",
         [](const std::string& scratch) {
             std::filesystem::create_directories(DatabasePath(scratch, "kb"));
             return scratch;
         },
         std::strerror(EISDIR)},
        {"a folder where the open lock should be",
         [](const std::string& scratch) {
             // Even when the lock file is the problem, the message must name the database path.
             std::filesystem::create_directories(DatabasePath(scratch, "kb") + ".lock");
             return scratch;
         },
         std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string folder = c.folder(dir.path());
        const std::string path = DatabasePath(folder, "kb");
        ConfigStore store;
        const auto result = OpenCheckingVersion(store, folder, "kb", Options());
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.reason().find(path), std::string::npos) << result.reason();
        EXPECT_NE(result.reason().find(c.cause), std::string::npos) << result.reason();

        // The store stays closed after the failed open, and a later operation repeats both the
        // path and the cause.
        const auto later = store.ReadMacros();
        ASSERT_FALSE(later.ok());
        EXPECT_NE(later.reason().find(path), std::string::npos) << later.reason();
        EXPECT_NE(later.reason().find(c.cause), std::string::npos) << later.reason();
    }
    // A store nobody opened says so with the reason it was given.
    ConfigStore closed;
    // SetNotOpened gives a closed store its reason; later reads must carry that text.
    closed.SetNotOpened("", Status::Fail("cannot open the database /x/kb_data.db: no room"));
    const auto read = closed.ReadKeys(4, 0);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.reason().find("/x/kb_data.db: no room"), std::string::npos) << read.reason();
}

TEST(VersionRuleTest, NewDatabasesThatKilledCopiesWereMakingAreRemoved) {
    // A copy killed while it made a new database leaves its temporary file (and journal); the
    // next open removes those of copies that have ended, and nothing else.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string ended = std::to_string(child);
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string file;
        int written_ago_s;  // negative: written after this run began
        bool removed;
    };
    // Only files named ".new-<pid>-<n>.db", with their "-journal" or "-wal" companions, that
    // belong to the ended process and predate this run should go. Files of running processes (this
    // test process and process 1), a file from the future, a name with another ending and
    // unrelated files must stay.
    const std::vector<Case> cases = {
        {".new-" + ended + "-0.db", 3600, true},
        {".new-" + ended + "-0.db-journal", 3600, true},
        {".new-" + ended + "-3.db-wal", 3600, true},
        {".new-" + own + "-900.db", 3600, false},         // a copy that still runs
        {".new-1-0.db", 3600, false},                     // a copy that still runs
        {".new-" + ended + "-4.db", -3600, false},        // written after this run began
        {".new-" + ended + "-0.db.backup", 3600, false},  // not a name the program makes
        {"other_data.db", 3600, false},
    };
    test::TempDir dir;
    const std::string db_folder = dir.path() + "db/";
    std::filesystem::create_directories(db_folder);
    for (const Case& c : cases) {
        test::WriteFile(db_folder + c.file, "left");
        // Sets the access and modification times to the case's age; a negative age puts them in
        // the future, after this run began.
        const struct timespec when[2] = {{std::time(nullptr) - c.written_ago_s, 0},
                                         {std::time(nullptr) - c.written_ago_s, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (db_folder + c.file).c_str(), when, 0), 0);
    }
    ConfigStore store;
    // A first open on a folder with no database; the cleanup must happen as part of it.
    ASSERT_TRUE(OpenCheckingVersion(store, dir.path(), "kb", Options()).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(test::FileExists(db_folder + c.file), !c.removed);
    }
}

TEST(VersionRuleTest, AWriteAKilledProgramLeftUnfinishedIsUndoneBeforeTheFileIsJudged) {
    // A program killed in the middle of a write leaves its journal (and pages it had already
    // written into the file). The file is judged, kept or moved only as its last complete
    // write left it: the unfinished rows are in neither the file nor a backup.
    struct Case {
        const char* name;
        const char* version;
        bool backup;
    };
    // One file is current and is kept; the other is outdated with user data and is moved to a
    // backup. In both cases the unfinished write must be undone first.
    const Case cases[] = {
        {"a current file", "1.0.1", false},
        {"a file of another format with user data", "1.0.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = DatabasePath(dir.path(), "kb");
        PrepareFile(dir.path(), true, c.version, [](ConfigStore& s) {
            ASSERT_TRUE(s.WriteNewMacro({0, u"precious", 1, 1, 0}).ok());
        });
        const pid_t writer = ::fork();
        // The child opens its own connection and is killed inside a transaction, so its journal is
        // left hot.
        if (writer == 0) {
            RawDb killed(path);
            // A small cache makes it write pages into the file before its commit.
            killed.Exec("PRAGMA cache_size = 2; BEGIN");
            // 300 rows of 500 characters each far exceed the two-page cache, which forces pages
            // into the database file before any commit.
            for (int i = 0; i < 300; ++i) {
                killed.Exec("INSERT INTO t_macro_data(name) VALUES (printf('%.500c', 'x'))");
            }
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A non-empty journal shows that the kill left a hot journal behind.
        ASSERT_GT(std::filesystem::file_size(path + "-journal"), 0u);

        ConfigStore store;
        const auto result = OpenCheckingVersion(store, dir.path(), "kb", Options());
        ASSERT_TRUE(result.ok()) << result.reason();
        // Only the outdated case takes a backup.
        EXPECT_EQ(result->backup_path.empty(), !c.backup);
        store.Close();
        // The file that was judged: the backup when one was made, otherwise the file that was
        // kept.
        const std::string judged = c.backup ? result->backup_path : path;
        // Only the original macro remains, so the killed transaction was rolled back before the
        // file was kept or copied.
        EXPECT_EQ(RawDb(judged).Int("SELECT count(*) FROM t_macro_data"), 1);
        EXPECT_EQ(RawDb(judged).Text("PRAGMA integrity_check"), "ok");
        // No journal is left beside either file.
        EXPECT_FALSE(test::FileExists(path + "-journal"));
        EXPECT_FALSE(test::FileExists(judged + "-journal"));
    }
}

}  // namespace
}  // namespace brevant
