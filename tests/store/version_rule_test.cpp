// Replacing a database of another format version, with a backup of anything the user made.
#include "store/version_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/test_support.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;

std::chrono::system_clock::time_point FixedTime() {
    return std::chrono::system_clock::from_time_t(1700000000);
}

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
    ConfigStore store;
    ASSERT_TRUE(store.Open(folder, "", test::kTestDbName));
    if (ensure_defaults) store.EnsureProfileDefaults(1);
    if (version != nullptr) {
        const std::string v(version);
        store.SetConfigValue(1, u"version", std::u16string(v.begin(), v.end()));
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
    const std::vector<Case> cases = {
        {"brand-new file, no version row yet", false, nullptr, nullptr, false},
        {"defaults of an older version", true, "1.0.0", nullptr, false},
        {"defaults with a remembered tab", true, "1.0.0",
         [](ConfigStore& s) {
             std::u16string v;
             s.GetConfigValue(1, u"tab_item", v);
             s.SetConfigValue(1, u"tab_item", 3);
         },
         false},
        {"a macro", true, "1.0.0", [](ConfigStore& s) { s.AddMacro(u"mine"); }, true},
        {"a user profile", true, "1.0.0",
         [](ConfigStore& s) {
             s.AddProfile({0, u"p", u"", 2});
         },
         true},
        {"a renamed default profile", true, "1.0.0",
         [](ConfigStore& s) { s.RenameProfile(4, u"renamed"); }, true},
        {"a key row of the default profile", true, "1.0.0",
         [](ConfigStore& s) {
             s.SetKey({0, 4, 4, 0, 0, u"", 2, 5, 0, 0, u"B"});
         },
         true},
        {"a changed Dvorak row", true, "1.0.0",
         [](ConfigStore& s) {
             s.SetKey({0, 3, 45, 0, 0, u"", 2, 46, 0, 0, u"x"});
         },
         true},
        {"a custom light", true, "1.0.0", [](ConfigStore& s) { s.AddCustomLight(1, u"l"); }, true},
        {"a custom light mode", true, "1.0.0",
         [](ConfigStore& s) { s.AddCustomLightMode(1, u"m"); }, true},
        {"a second music layer", true, "1.0.0", [](ConfigStore& s) { s.AddMusicLayer(1, u"x"); },
         true},
        {"a changed preset light", true, "1.0.0", [](ConfigStore& s) { s.SelectLightMode(1, 3); },
         true},
        {"a changed setting", true, "1.0.0",
         [](ConfigStore& s) { s.SetConfigValue(1, u"gamemode", 1); }, true},
        {"user data without a version row", false, nullptr,
         [](ConfigStore& s) { s.AddMacro(u"mine"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = DatabasePath(dir.path(), test::kTestDbName);
        PrepareFile(dir.path(), c.ensure_defaults, c.version, c.change);
        const std::string before = test::ReadFileOrEmpty(path);

        ConfigStore store;
        const VersionRuleResult result =
            OpenCheckingVersion(store, dir.path(), test::kTestDbName, FixedTime());
        EXPECT_TRUE(result.opened);
        EXPECT_TRUE(store.opened());
        EXPECT_TRUE(result.recreated);
        EXPECT_EQ(result.error, "");

        // A new database: defaults only, profile defaults not yet ensured.
        RawDb fresh(path);
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_configdata"), 0);
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_macro_data"), 0);
        EXPECT_EQ(fresh.Int("SELECT count(*) FROM t_keyprofile"), 4);

        if (c.backup) {
            ASSERT_EQ(result.backup_path, BackupPath(path, FixedTime()));
            EXPECT_EQ(Backups(dir.path() + "db/").size(), 1u);
            EXPECT_EQ(test::ReadFileOrEmpty(result.backup_path), before);  // untouched copy
        } else {
            EXPECT_EQ(result.backup_path, "");
            EXPECT_TRUE(Backups(dir.path() + "db/").empty());
        }
    }
}

TEST(VersionRuleTest, ACurrentFileStaysAsItWas) {
    test::TempDir dir;
    PrepareFile(dir.path(), true, nullptr, [](ConfigStore& s) { s.AddMacro(u"kept"); });
    ConfigStore store;
    const VersionRuleResult result =
        OpenCheckingVersion(store, dir.path(), test::kTestDbName, FixedTime());
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.recreated);
    EXPECT_EQ(result.backup_path, "");
    std::vector<MacroInfo> macros;
    EXPECT_EQ(store.ListMacros(macros), 1);
    EXPECT_TRUE(Backups(dir.path() + "db/").empty());
}

TEST(VersionRuleTest, TheFirstStartRecreatesOnceThenTheFileStays) {
    test::TempDir dir;
    {
        ConfigStore store;
        VersionRuleResult first = OpenCheckingVersion(store, dir.path(), "kb", FixedTime());
        EXPECT_TRUE(first.recreated);  // no version row before the profile defaults
        store.EnsureProfileDefaults(1);
        store.AddMacro(u"m");
    }
    ConfigStore store;
    VersionRuleResult second = OpenCheckingVersion(store, dir.path(), "kb", FixedTime());
    EXPECT_FALSE(second.recreated);
    EXPECT_EQ(store.CountMacroSteps(), 0);
    std::vector<MacroInfo> macros;
    EXPECT_EQ(store.ListMacros(macros), 1);
}

TEST(VersionRuleTest, AFileThatIsNoDatabaseIsBackedUp) {
    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.path() + "db"));
    const std::string path = DatabasePath(dir.path(), "kb");
    test::WriteFile(path, std::string(4096, 'x'));
    ConfigStore store;
    const VersionRuleResult result = OpenCheckingVersion(store, dir.path(), "kb", FixedTime());
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.recreated);
    ASSERT_NE(result.backup_path, "");
    EXPECT_EQ(test::ReadFileOrEmpty(result.backup_path), std::string(4096, 'x'));
    EXPECT_EQ(RawDb(path).Int("SELECT count(*) FROM t_keyprofile"), 4);
}

TEST(VersionRuleTest, BackupsNeverReplaceAnExistingFile) {
    test::TempDir dir;
    const std::string path = DatabasePath(dir.path(), "kb");
    PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) { s.AddMacro(u"first"); });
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
    test::WriteFile(taken, "an older backup");
    test::WriteFile(taken + "-2-journal", "a stranger's journal");

    ConfigStore store;
    const VersionRuleResult result = OpenCheckingVersion(store, dir.path(), "kb", FixedTime());
    EXPECT_EQ(result.backup_path, taken + "-3");
    EXPECT_EQ(test::ReadFileOrEmpty(taken), "an older backup");
    EXPECT_EQ(RawDb(result.backup_path).Int("SELECT count(*) FROM t_macro_data"), 1);
}

TEST(VersionRuleTest, AJournalLeftBesideTheFileGoesWithTheBackup) {
    test::TempDir dir;
    const std::string path = DatabasePath(dir.path(), "kb");
    PrepareFile(dir.path(), true, "1.0.0", [](ConfigStore& s) { s.AddMacro(u"m"); });
    // A journal file that is not hot (no valid header) is ignored by SQLite when read.
    test::WriteFile(path + "-journal", "");
    ConfigStore store;
    const VersionRuleResult result = OpenCheckingVersion(store, dir.path(), "kb", FixedTime());
    ASSERT_NE(result.backup_path, "");
    EXPECT_TRUE(test::FileExists(result.backup_path + "-journal"));
    EXPECT_FALSE(test::FileExists(path + "-journal"));
}

TEST(VersionRuleTest, WithoutABackupTheOldFileStaysInUse) {
    test::TempDir dir;
    // The database's own name fits a file name, its backup name does not (NAME_MAX 255).
    const std::string name(235, 'k');
    ConfigStore old;
    ASSERT_TRUE(old.Open(dir.path(), "", name));
    old.EnsureProfileDefaults(1);
    old.SetConfigValue(1, u"version", u"1.0.0");
    old.AddMacro(u"precious");
    old.Close();

    ConfigStore store;
    const VersionRuleResult result = OpenCheckingVersion(store, dir.path(), name, FixedTime());
    EXPECT_NE(result.error, "");
    EXPECT_FALSE(result.recreated);
    EXPECT_EQ(result.backup_path, "");
    EXPECT_TRUE(result.opened);
    std::vector<MacroInfo> macros;
    ASSERT_EQ(store.ListMacros(macros), 1);
    EXPECT_EQ(macros[0].name, u"precious");
}

TEST(UserDataCheckTest, ClosedStoreAndForeignSchemaAreUnknown) {
    ConfigStore closed;
    EXPECT_EQ(CheckForUserData(closed), UserDataCheck::kUnknown);

    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.path() + "db"));
    const std::string path = DatabasePath(dir.path(), "kb");
    {
        SQLiteDB db;
        ASSERT_TRUE(db.Open(path.c_str(), 0x6));
        ASSERT_EQ(db.Execute("CREATE TABLE t_configdata(profile INTEGER, key TEXT, value TEXT)"),
                  kSqliteOk);
    }
    ConfigStore store;
    ASSERT_TRUE(store.Open(dir.path(), "", "kb"));
    EXPECT_EQ(CheckForUserData(store), UserDataCheck::kUnknown);
}

}  // namespace
}  // namespace brevant
