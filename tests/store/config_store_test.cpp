// The database file, its schema and default rows, Reset and the open rules.
#include "store/config_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <map>
#include <vector>

#include "app/paths.h"
#include "common/test_support.h"
#include "platform/utf.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;

// Column names of a table in declaration order, joined by spaces.
std::string Columns(const RawDb& raw, const std::string& table) {
    return raw.Text("SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_table_info('" +
                    table + "') ORDER BY cid)");
}

// StoreOnDisk opens a store in a fresh temporary folder, so this open is the one that makes the
// file. The path is the folder, then "db/", then the name "kb" with "_data.db" appended.
TEST(ConfigStoreFileTest, FirstOpenCreatesTheFileWithTheSchema) {
    StoreOnDisk s;
    EXPECT_TRUE(s.store.opened());
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/kb_data.db");
    ASSERT_TRUE(test::FileExists(s.path()));
    RawDb raw(s.path());

    // Each table's expected columns in declaration order. t_customrgb_data and
    // t_custommodergb_data have the same columns.
    const std::map<std::string, std::string> tables = {
        {"t_configdata", "config_id profile key value"},
        {"t_light_data",
         "light_id profile name mode colortype byte2 byte3 byte4 byte5 byte6 byte7 sel"},
        {"t_key_rgb_data", "rgb_id light_id keycode rgbvalue"},
        {"t_keyprofile", "profile_id name app type"},
        {"t_key_data",
         "key_id profile keyvalue fnlayer layoutkeyvalue layoutkeydesc macrotype macrovalue "
         "macro2value macro3value macrodesc"},
        {"t_macro_data", "macro_id play_times delay_type delay_time name"},
        {"t_macrorecord", "record_id macro_id type record_index desc value"},
        {"t_key_otherdata", "macro_value macro_desc param type"},
        {"t_customlight_data", "customlight_id profile name speed brightness"},
        {"t_customlightmode_data", "customlight_id profile name brightness"},
        {"t_customrgb_data",
         "customrgb_id customlight_id keycode rgbvalue light_mode colortype light_type"},
        {"t_custommodergb_data",
         "customrgb_id customlight_id keycode rgbvalue light_mode colortype light_type"},
        {"t_musiclayer_data",
         "layer_id profile name deviceindex foremode fore_amplitude backmode backb_right sel"},
    };
    // In LIKE the underscore matches any one character, so it is escaped to count only names
    // starting with "t_". This also leaves out sqlite_sequence, which SQLite makes for
    // AUTOINCREMENT keys. Thirteen matches the map above, so an extra table would not go
    // unnoticed.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE "
                      "'t\\_%' ESCAPE '\\'"),
              13);
    for (const auto& [table, columns] : tables) {
        EXPECT_EQ(Columns(raw, table), columns) << table;
        // Every key is an autoincrement key.
        EXPECT_NE(raw.Text("SELECT sql FROM sqlite_master WHERE name = '" + table + "'")
                      .find("PRIMARY KEY AUTOINCREMENT"),
                  std::string::npos)
            << table;
    }
    // Maps each index name to the table it belongs to. t_customrgb_data carries two indexes, so
    // the 13 indexes cover 12 tables and t_configdata has none.
    const std::map<std::string, std::string> indexes = {
        {"lightindex", "t_light_data"},
        {"rgbindex", "t_key_rgb_data"},
        {"keyprofileindex", "t_keyprofile"},
        {"keyindex", "t_key_data"},
        {"macroidindex", "t_macro_data"},
        {"macrorecordindex", "t_macrorecord"},
        {"otheridindex", "t_key_otherdata"},
        {"customlightindex", "t_customlight_data"},
        {"customlightmodeindex", "t_customlightmode_data"},
        {"customrgbindex", "t_customrgb_data"},
        {"musiclayerindex", "t_musiclayer_data"},
        {"customrgblightindex", "t_customrgb_data"},
        {"custommodergblightindex", "t_custommodergb_data"},
    };
    // Counting every index, not only the listed ones, makes any index that is missing from the map
    // fail the test.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
              static_cast<int>(indexes.size()));
    for (const auto& [index, table] : indexes) {
        EXPECT_EQ(raw.Text("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '" +
                           index + "'"),
                  table);
    }
}

// Profiles 1 to 3 are the layout profiles of type 1, and profile 4 is the one user profile, of
// type 2. The 35 key rows are the 2 rows of profile 2 plus the 33 of profile 3, so profile 1 has
// none.
TEST(ConfigStoreFileTest, FirstOpenHoldsExactlyTheDefaultRows) {
    StoreOnDisk s;
    RawDb raw(s.path());

    const std::vector<KeyProfile> layouts = s.store.ReadProfiles(kKeyProfileLayout).value_or({});
    ASSERT_EQ(layouts.size(), 3u);
    EXPECT_EQ(layouts[0], (KeyProfile{1, u"QWERTY", u"", 1}));
    EXPECT_EQ(layouts[1], (KeyProfile{2, u"MAC", u"", 1}));
    EXPECT_EQ(layouts[2], (KeyProfile{3, u"DVORAK", u"", 1}));
    const std::vector<KeyProfile> users = s.store.ReadProfiles(kKeyProfileUser).value_or({});
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0], (KeyProfile{4, std::u16string(kInitialDefaultProfileName), u"", 2}));

    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35);
    std::vector<KeyAssignment> keys = s.store.ReadKeys(2, 0).value_or({});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].keyvalue, 227);
    EXPECT_EQ(keys[0].macrovalue, 226);
    EXPECT_EQ(keys[0].macrodesc, u"option");
    EXPECT_EQ(keys[1].keyvalue, 226);
    EXPECT_EQ(keys[1].macrovalue, 227);
    EXPECT_EQ(keys[1].macrodesc, u"cmd");
    keys = s.store.ReadKeys(3, 0).value_or({});
    // Each DVORAK row must match DvorakLayoutRows at the same index, so the rows read back in the
    // order the table lists them. Every one carries macrotype 2 and empty layout fields.
    ASSERT_EQ(keys.size(), 33u);
    for (size_t i = 0; i < keys.size(); ++i) {
        const LayoutKeyRow& row = DvorakLayoutRows()[i];
        EXPECT_EQ(keys[i].keyvalue, row.keyvalue) << i;
        EXPECT_EQ(keys[i].macrovalue, row.macrovalue) << i;
        EXPECT_EQ(keys[i].macrodesc, row.macrodesc) << i;
        EXPECT_EQ(keys[i].macrotype, 2);
        EXPECT_EQ(keys[i].layoutkeyvalue, 0);
        EXPECT_EQ(keys[i].layoutkeydesc, u"");
    }
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data WHERE keyvalue IN (4, 16)"), 0);  // A, M

    const std::vector<MusicLayerInfo> layers = s.store.ReadMusicLayers(kConfigProfile).value_or({});
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, std::u16string(kInitialDefaultProfileName) + u" 1");
    EXPECT_EQ(s.store.ReadSelectedMusicLayer(kConfigProfile).value_or(-1), layers[0].layer_id);
    // The name is copied from the row that was read, so this compares only the other fields with
    // their fixed defaults.
    EXPECT_EQ(layers[0], (MusicLayerInfo{1, 1, layers[0].name, 0, 19, 300, 0, 100}));

    // Configuration and preset light rows wait for WriteProfileDefaults.
    for (const char* table :
         {"t_configdata", "t_light_data", "t_key_rgb_data", "t_macro_data", "t_macrorecord",
          "t_key_otherdata", "t_customlight_data", "t_customlightmode_data", "t_customrgb_data",
          "t_custommodergb_data"}) {
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

// The name given to set_default_profile_name before Open is what the first open writes into user
// profile 4 and, with " 1" appended, into its music layer.
TEST(ConfigStoreFileTest, DefaultProfileNameIsTheOneSetBeforeOpening) {
    test::TempDir dir;
    ConfigStore store;
    store.set_default_profile_name(u"Default profile");
    // Open takes the base folder, a subfolder ("" for none) and the file name.
    ASSERT_TRUE(store.Open(dir.path(), "", "kb").ok());
    EXPECT_EQ(store.ReadProfileName(4).value_or(std::nullopt), u"Default profile");
    // If no selected layer can be read, id 0 is looked up, and the assertion below then rejects
    // the result.
    const auto layer = store.ReadMusicLayer(store.ReadSelectedMusicLayer(1).value_or(0));
    ASSERT_TRUE(layer.ok() && layer->has_value()) << layer.reason();
    EXPECT_EQ((*layer)->name, u"Default profile 1");
}

// The first call on a fresh file fills t_configdata and t_light_data for profile 1, so their ids
// start at 1. Config_id i+1 holds the i-th pair below, and light_id equals the mode number.
TEST(ConfigStoreFileTest, WriteProfileDefaultsInsertsOncePerProfileNumber) {
    StoreOnDisk s;
    RawDb raw(s.path());
    EXPECT_TRUE(s.store.WriteProfileDefaults(1).ok());

    const std::vector<std::pair<std::string, std::string>> config = {
        {"version", "1.0.1"},       {"gamemode", "0"},           {"disable_alttab", "0"},
        {"disable_altf4", "0"},     {"disable_win", "0"},        {"sleep_light", "0"},
        {"keyboard_layout", "1"},   {"customlight_run", "0"},    {"cur_customlightmode", "0"},
        {"fn_switchfunction", "0"}, {"button_respondtime", "2"},
    };
    ASSERT_EQ(raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 1"), 11);
    for (size_t i = 0; i < config.size(); ++i) {
        // Shared tail of the two queries. For the third pair it is " FROM t_configdata WHERE
        // config_id = 3", which should give disable_alttab = 0.
        const std::string row = " FROM t_configdata WHERE config_id = " + std::to_string(i + 1);
        EXPECT_EQ(raw.Text("SELECT key" + row), config[i].first);
        EXPECT_EQ(raw.Text("SELECT value" + row), config[i].second);
    }

    ASSERT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE profile = 1"), 20);
    for (int mode = 1; mode <= 20; ++mode) {
        const auto read = s.store.ReadLightMode(1, mode);
        ASSERT_TRUE(read.ok() && read->has_value()) << mode << read.reason();
        const LightModeRecord& light = **read;
        // Apart from the ids, mode and name, the twenty rows differ only in a 3 for mode 10 and in
        // the selected flag, which is set on mode 11 alone. That flag is why ReadSelectedLightMode
        // reports 11.
        const LightModeRecord expected{mode,
                                       1,
                                       u"radiname",
                                       static_cast<uint8_t>(mode),
                                       1,
                                       255,
                                       0,
                                       0,
                                       static_cast<uint8_t>(mode == 10 ? 3 : 0),
                                       15,
                                       10,
                                       mode == 11 ? 1 : 0};
        EXPECT_EQ(light, expected) << mode;
    }
    EXPECT_EQ(s.store.ReadSelectedLightMode(1).value_or(-1), 11);

    // A second call on the same profile number inserts nothing.
    EXPECT_TRUE(s.store.WriteProfileDefaults(1).ok());
    // These are totals over all profiles, so no second set was added anywhere.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 11);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data"), 20);
    // Another profile number gets its own rows.
    EXPECT_TRUE(s.store.WriteProfileDefaults(7).ok());
    // Profile 7 has no t_keyprofile row, yet its defaults are still written.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE profile = 7"), 20);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 7"), 11);
}

// After Reset the file holds what a first open leaves: 4 profiles, 35 key rows and one selected
// music layer. The ten tables that a first open leaves empty are emptied again.
TEST(ConfigStoreFileTest, ResetEmptiesEveryTableAndRestartsTheCounters) {
    StoreOnDisk s;
    RawDb raw(s.path());
    ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
    // The three user profiles take ids 5, 6 and 7, which Reset must forget.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.store.WriteNewProfile({0, u"mine", u"", 2}).ok());
    const int macro = s.store.WriteNewMacro({0, u"m", 1, 1, 0}).value_or(0);
    ASSERT_TRUE(s.store.WriteMacroSteps({{0, macro, 1, 0, 4, u"a"}}).ok());
    ASSERT_TRUE(s.store.WriteKeyOtherData(u"d", u"p", 8).ok());
    const int light = s.store.WriteNewCustomLight(1, u"l").value_or(0);
    ASSERT_TRUE(s.store.WriteCustomRgbs({{0, light, 4, 0xff, 1, 0, 0}}).ok());
    const int mode = s.store.WriteNewCustomLightMode(1, u"m").value_or(0);
    ASSERT_TRUE(s.store.ReplaceCustomModeRgbs(mode, {{0, mode, 4, 0xff, 1, 0, 0}}).ok());
    // No store call writes this table here, so a row is inserted directly to give Reset something
    // to clear.
    ASSERT_TRUE(
        raw.Exec("INSERT INTO t_key_rgb_data(light_id, keycode, rgbvalue) VALUES (1, 4, 255)"));
    ASSERT_TRUE(s.store.WriteKey({0, 5, 4, 0, 0, u"", 2, 5, 0, 0, u"B"}).ok());
    ASSERT_TRUE(s.store.WriteNewMusicLayer(1, u"second").ok());

    const Status reset = s.store.Reset();
    EXPECT_TRUE(reset.ok()) << reset.reason();

    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);
    // A highest id of 4 shows that profiles 5 to 7 are gone.
    EXPECT_EQ(raw.Int("SELECT max(profile_id) FROM t_keyprofile"), 4);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_musiclayer_data"), 1);
    EXPECT_EQ(s.store.ReadSelectedMusicLayer(1).value_or(-1), 1);
    for (const char* table :
         {"t_configdata", "t_light_data", "t_key_rgb_data", "t_macro_data", "t_macrorecord",
          "t_key_otherdata", "t_customlight_data", "t_customlightmode_data", "t_customrgb_data",
          "t_custommodergb_data"}) {
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
    // The counters started again: the next profile is number 5, the next macro number 1.
    EXPECT_EQ(s.store.WriteNewProfile({0, u"next", u"", 2}).value_or(0), 5);
    // Macro id 1 comes back even though the macro Reset deleted had used it. With AUTOINCREMENT
    // that needs the stored counter cleared as well, not only the rows.
    EXPECT_EQ(s.store.WriteNewMacro({0, u"next", 1, 1, 0}).value_or(0), 1);
}

// The trigger makes the delete from t_musiclayer_data abort with "refused". The macro and the
// profiles outlast the failed Reset, so its deletes and inserts form one transaction that is
// rolled back, and the reason passes on the trigger's message.
TEST(ConfigStoreFileTest, AResetThatFailsKeepsEverything) {
    StoreOnDisk s;
    RawDb raw(s.path());
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"kept", 1, 1, 0}).ok());
    ASSERT_TRUE(
        raw.Exec("CREATE TRIGGER keep_music BEFORE DELETE ON t_musiclayer_data BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END"));
    const Status reset = s.store.Reset();
    EXPECT_FALSE(reset.ok());
    EXPECT_NE(reset.reason().find("refused"), std::string::npos) << reset.reason();
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), 1);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);
    // No transaction is left open after the failure, so later writes are not caught inside it.
    EXPECT_TRUE(s.store.connection().InAutocommit());
}

// OpenAndReset on an open store keeps the connection to kb_data.db and resets that file, while
// database_path already reports other_data.db.
TEST(ConfigStoreFileTest, OpenAndResetKeepsTheOpenConnectionAndEmptiesIt) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"m", 1, 1, 0}).ok());
    EXPECT_TRUE(s.store.OpenAndReset(s.dir.path(), "", "other").ok());
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/other_data.db");
    RawDb raw(s.path());  // the file of the connection that was kept
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), 0);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);

    // On a closed store it opens (here: creates) the file in the subfolder and resets it.
    ConfigStore fresh;
    // A closed store opens the file under the given subfolder, creating db/12345678 on the way.
    // The next profile id being 5 shows the four defaults were written.
    EXPECT_TRUE(fresh.OpenAndReset(s.dir.path(), "12345678", "kb").ok());
    EXPECT_EQ(fresh.database_path(), s.dir.path() + "db/12345678/kb_data.db");
    EXPECT_TRUE(test::FileExists(s.dir.path() + "db/12345678/kb_data.db"));
    EXPECT_EQ(fresh.WriteNewProfile({0, u"p", u"", 2}).value_or(0), 5);
}

// A second store creates other_data.db with its schema and closes at the end of the block, so both
// files exist before the first store is asked to open the second.
TEST(ConfigStoreFileTest, OpenWhileOpenKeepsTheConnectionEvenForAnotherFile) {
    StoreOnDisk s;
    {
        ConfigStore other;
        ASSERT_TRUE(other.Open(s.dir.path(), "", "other"));
    }
    // Open succeeds and database_path changes, but the connection stays on kb_data.db. The macro
    // below lands there, and other_data.db stays empty.
    EXPECT_TRUE(s.store.Open(s.dir.path(), "", "other").ok());
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/other_data.db");
    ASSERT_TRUE(s.store.WriteNewMacro({0, u"lands in the first file", 1, 1, 0}).ok());
    EXPECT_EQ(RawDb(s.path()).Int("SELECT count(*) FROM t_macro_data"), 1);
    EXPECT_EQ(RawDb(s.dir.path() + "db/other_data.db").Int("SELECT count(*) FROM t_macro_data"), 0);
}

// The second store opens the same kb file through test::kTestDbName and sees the first store's
// macro. The profile count stays 4 because opening an existing file does not write the default
// rows again.
TEST(ConfigStoreFileTest, AStoreOpensAFileAnotherStoreCreated) {
    StoreOnDisk s;
    ConfigStore second;
    ASSERT_TRUE(second.Open(s.dir.path(), "", test::kTestDbName));
    const int macro = s.store.WriteNewMacro({0, u"from the first", 1, 1, 0}).value_or(0);
    const auto info = second.ReadMacro(macro);
    ASSERT_TRUE(info.ok() && info->has_value()) << info.reason();
    EXPECT_EQ((*info)->name, u"from the first");
    EXPECT_EQ(RawDb(s.path()).Int("SELECT count(*) FROM t_keyprofile"), 4);  // created once
}

TEST(ConfigStoreFileTest, NamesThatLeaveTheDbFolderAreRefused) {
    test::TempDir dir;
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("a\0b", 3)}) {
        ConfigStore store;
        // All three calls are tried for every name. The third uses a valid name but a subfolder
        // that climbs out.
        for (const Status& refused :
             {store.Open(dir.path(), "", name), store.OpenAndReset(dir.path(), "", name),
              store.OpenAndReset(dir.path(), "../up", "kb")}) {
            EXPECT_TRUE(refused.Is(ErrorCode::kInvalidArgument)) << name << refused.reason();
        }
        // A refusal leaves the store closed and records the status as the last open status.
        EXPECT_FALSE(store.opened());
        EXPECT_EQ(store.LastOpenStatus().code(), ErrorCode::kInvalidArgument);
    }
    // Neither the escaped file nor even the db folder exists, so the names are checked before
    // anything is made on disk.
    EXPECT_FALSE(test::FileExists(dir.path() + "escape_data.db"));
    EXPECT_FALSE(test::FileExists(dir.path() + "db"));
}

TEST(ConfigStoreFileTest, PathFromTheDocumentsDataFolder) {
    // The two-argument form gives the same shape as an empty subfolder. The folder is expected to
    // end in a slash, so "/f/" with "s" and "n" gives "/f/db/s/n_data.db".
    EXPECT_EQ(DatabasePath(DocumentsDataFolder(), "Q93"), DocumentsDataFolder() + "db/Q93_data.db");
    EXPECT_EQ(DatabasePath("/f/", "", "n"), "/f/db/n_data.db");
    EXPECT_EQ(DatabasePath("/f/", "s", "n"), "/f/db/s/n_data.db");
}

TEST(ConfigStoreFileTest, CreateFailsWhereNoFileCanBeMade) {
    test::TempDir dir;
    // A regular file named db stands where the db folder must be made, so creation fails before
    // any database file exists.
    test::WriteFile(dir / "db", "a file where the folder should be");
    ConfigStore store;
    const Status opened = store.Open(dir.path(), "", "kb");
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.reason().find("cannot create"), std::string::npos) << opened.reason();
    // LastOpenStatus keeps the same failure that Open returned, and both opened() and IsOpen()
    // report closed.
    EXPECT_EQ(store.LastOpenStatus().reason(), opened.reason());
    EXPECT_FALSE(store.opened());
    EXPECT_FALSE(store.IsOpen());
}

TEST(ConfigStoreFileTest, ACreationThatCannotBeCompletedLeavesNoFile) {
    // A file-size limit below what the new database needs: the commit fails. The child process
    // takes the limit so that the test runner keeps its own.
    test::TempDir dir;
    // The limit is set in a forked child so that the limit and the ignored signal affect only that
    // process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the 16 KiB limit fails with an error instead of
        // ending the process, so the store sees the failure and reports it.
        const struct rlimit limit { 16 * 1024, 16 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ConfigStore store;
        const Status opened = store.Open(dir.path(), "", "kb");
        // The exit code is 0 when Open failed with "cannot create" in its reason, 1 when it
        // claimed success, and 2 when it failed for another reason. _exit skips the test
        // framework's exit handlers in the child.
        const bool said = opened.reason().find("cannot create") != std::string::npos;
        ::_exit(opened.ok() ? 1 : (said ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, SIGXFSZ for example, fails here instead of reporting an exit
    // code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the store said it opened, 2: no reason given";
    // Nothing is left behind: no table-less database, no temporary file.
    std::vector<std::string> left;
    // directory_iterator throws on a missing path, so the db folder itself must remain; only its
    // contents must be gone.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "db")) {
        left.push_back(entry.path().filename().string());
    }
    // The streamed message is built only when the check fails, so front() is read only when the
    // vector has an entry.
    EXPECT_TRUE(left.empty()) << left.front();

    // Without the limit the next start creates it whole.
    ConfigStore store;
    ASSERT_TRUE(store.Open(dir.path(), "", "kb"));
    // created() reports that this open made the file, which shows the failed attempt left nothing
    // that looked like an existing database.
    EXPECT_TRUE(store.created());
    EXPECT_EQ(RawDb(DatabasePath(dir.path(), "kb")).Int("SELECT count(*) FROM t_keyprofile"), 4);
}

// ReadConfigValue gives an empty optional, not an error, for a missing key. WriteConfigValue
// refuses such a key with kNotFound instead of adding a row.
TEST(ConfigStoreReads, FailuresCarryAReasonAndBusyIsTold) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
    EXPECT_EQ(**s.store.ReadConfigValue(1, u"gamemode"), u"0");
    EXPECT_FALSE(s.store.ReadConfigValue(1, u"no_such_key")->has_value());
    const Status missing = s.store.WriteConfigValue(1, u"no_such_key", 1);
    EXPECT_TRUE(missing.Is(ErrorCode::kNotFound)) << missing.reason();
    EXPECT_FALSE(s.store.ReadConfigValue(1, u"no_such_key")->has_value());  // and made no row

    s.store.Close();
    // The store is reopened with a 20 ms busy timeout, so each locked call below gives up quickly.
    s.store.set_busy_timeout_ms(20);
    ASSERT_TRUE(s.store.OpenPath(s.path()));
    RawDb other(s.path());
    // The other connection's exclusive transaction shuts out reads as well as writes, so all three
    // calls below return kBusy. After its ROLLBACK the same read succeeds.
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
    const auto busy = s.store.ReadKeys(4, 0);
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(busy.status().Is(ErrorCode::kBusy)) << busy.reason();
    EXPECT_EQ(s.store.WriteKey({0, 4, 4, 0, 0, u"", 2, 5, 0, 0, u"B"}).code(), ErrorCode::kBusy);
    EXPECT_EQ(s.store.WriteSelectedLightMode(1, 3).code(), ErrorCode::kBusy);
    ASSERT_TRUE(other.Exec("ROLLBACK"));
    EXPECT_TRUE(s.store.ReadKeys(4, 0).ok());

    ConfigStore closed;
    const auto none = closed.ReadMacros();
    ASSERT_FALSE(none.ok());
    // A store that was never opened fails reads with a reason saying it is not open.
    EXPECT_NE(none.reason().find("not open"), std::string::npos) << none.reason();
}

// What a write leaves behind, read through a connection of its own.
std::string StoredState(const std::string& path) {
    // Joins with slashes the row counts of six tables, every light mode with its selected flag,
    // every config key with its value, and the profile count. One string comparison before and
    // after a write then shows whether anything changed. A connection of its own sees only what
    // was committed.
    RawDb raw(path);
    return raw.Text(
        "SELECT (SELECT count(*) FROM t_key_data) || '/' || (SELECT count(*) FROM t_macro_data) "
        "|| '/' || (SELECT count(*) FROM t_macrorecord) || '/' || (SELECT count(*) FROM "
        "t_customrgb_data) || '/' || (SELECT count(*) FROM t_custommodergb_data) || '/' || "
        "(SELECT count(*) FROM t_key_rgb_data) || '/' || (SELECT group_concat(mode || ':' || sel) "
        "FROM t_light_data) || '/' || (SELECT group_concat(key || '=' || value) FROM "
        "t_configdata) || '/' || (SELECT count(*) FROM t_keyprofile)");
}

TEST(ConfigStoreWrites, ACommitThatIsRefusedIsAFailureAndStoresNothing) {
    // Another connection reads the file while the store writes: the write's statements run,
    // but its commit cannot take the file and must fail. Each row is a write path that commits
    // a transaction of its own; `reason` marks those that say why.
    struct Case {
        const char* name;
        // Returns whether the write reported success and puts the reason it gave into the string.
        std::function<bool(ConfigStore&, std::string&)> write;  // true: reported as stored
    };
    // Copies a status's reason into why and returns its ok(), so each case stays a single
    // expression.
    const auto status = [](Status s, std::string& why) {
        why = s.reason();
        return s.ok();
    };
    const std::vector<MacroStep> steps = {{0, 1, 1, 0, 30, u"A"}, {0, 1, 2, 1, 30, u"A"}};
    const std::vector<CustomRgbRecord> colours = {{0, 1, 4, 0xFF0000, 1, 1, 1},
                                                  {0, 1, 5, 0x00FF00, 1, 1, 1}};
    // Every case targets rows that the setup below creates with id 1, or profiles 7 and 2, which
    // have no rows yet.
    const std::vector<Case> cases = {
        {"WriteKey",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteKey({0, 4, 4, 0, 0, u"", 2, 5, 0, 0, u"B"}).status(), why);
         }},
        {"WriteMacroSteps",
         [&](ConfigStore& s, std::string& why) { return status(s.WriteMacroSteps(steps), why); }},
        {"ReplaceMacroSteps",
         [&](ConfigStore& s, std::string& why) {
             return status(s.ReplaceMacroSteps(1, steps), why);
         }},
        {"WriteMacroDeleted",
         [&](ConfigStore& s, std::string& why) { return status(s.WriteMacroDeleted(1), why); }},
        {"WriteCustomRgbs",
         [&](ConfigStore& s, std::string& why) { return status(s.WriteCustomRgbs(colours), why); }},
        {"ReplaceCustomModeRgbs",
         [&](ConfigStore& s, std::string& why) {
             return status(s.ReplaceCustomModeRgbs(1, colours), why);
         }},
        {"WriteSelectedLightMode",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteSelectedLightMode(1, 3), why);
         }},
        {"WriteConfigValueAdding",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteConfigValueAdding(1, u"tab_item", u"4"), why);
         }},
        {"WriteConfigValue (one statement)",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteConfigValue(1, u"gamemode", 1), why);
         }},
        {"WriteFactoryReset",
         [&](ConfigStore& s, std::string& why) { return status(s.WriteFactoryReset(1), why); }},
        {"ReplaceCustomRgbs",
         [&](ConfigStore& s, std::string& why) {
             return status(s.ReplaceCustomRgbs(1, colours), why);
         }},
        {"WriteCustomLightDeleted",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteCustomLightDeleted(1), why);
         }},
        {"WriteCustomLightModeDeleted",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteCustomLightModeDeleted(1), why);
         }},
        {"WriteSelectedMusicLayer",
         [&](ConfigStore& s, std::string& why) {
             return status(s.WriteSelectedMusicLayer(1, 1), why);
         }},
        {"WriteProfileDefaults (a new profile)",
         [&](ConfigStore& s, std::string& why) { return status(s.WriteProfileDefaults(7), why); }},
        {"ReadConfigValueAddingDefault (a missing row)",
         [&](ConfigStore& s, std::string& why) {
             return status(s.ReadConfigValueAddingDefault(2, u"tab_item").status(), why);
         }},
        {"Reset", [&](ConfigStore& s, std::string& why) { return status(s.Reset(), why); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOnDisk s;
        // Each case starts from a fresh file holding profile 1 defaults, macro 1 with one step,
        // custom light 1 with the two colours above, custom light mode 1, and a tab_item value for
        // profile 1.
        ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
        const int macro = s.store.WriteNewMacro({0, u"m", 1, 1, 0}).value_or(0);
        // The cases name macro 1 and light 1 by number, so the ids must come out as 1.
        ASSERT_EQ(macro, 1);
        ASSERT_TRUE(s.store.WriteMacroSteps({{0, macro, 1, 0, 4, u"A"}}).ok());
        ASSERT_EQ(s.store.WriteNewCustomLight(1, u"light").value_or(0), 1);
        ASSERT_EQ(s.store.WriteNewCustomLightMode(1, u"mode").value_or(0), 1);
        ASSERT_TRUE(s.store.WriteCustomRgbs(colours).ok());
        ASSERT_TRUE(s.store.ReadConfigValueAddingDefault(1, u"tab_item").ok());
        s.store.Close();
        // The store is reopened with a short busy timeout so the refused commit fails quickly.
        s.store.set_busy_timeout_ms(20);
        ASSERT_TRUE(s.store.OpenPath(s.path()));
        const std::string before = StoredState(s.path());

        RawDb reader(s.path());
        // BEGIN takes no lock by itself. The SELECT below is what makes the reader hold its shared
        // lock until COMMIT.
        ASSERT_TRUE(reader.Exec("BEGIN"));
        ASSERT_EQ(reader.Int("SELECT count(*) FROM t_keyprofile"), 4);  // holds a read lock
        std::string why;
        // The shared lock lets the write's statements run but keeps its commit from taking the
        // file. Reporting success here would claim a write that never landed.
        EXPECT_FALSE(c.write(s.store, why)) << "a write that was not committed was reported";
        // A reason, when one is given, must name the file, say busy, and not come from a zero
        // result code.
        if (!why.empty()) {
            EXPECT_NE(why.find(s.path()), std::string::npos) << why;
            EXPECT_NE(why.find("busy"), std::string::npos) << why;
            EXPECT_EQ(why.find("error 0"), std::string::npos) << why;
        }
        // The failed write must also have ended its transaction instead of leaving it open on the
        // connection.
        EXPECT_TRUE(s.store.connection().InAutocommit()) << "left inside its transaction";
        ASSERT_TRUE(reader.Exec("COMMIT"));
        // The snapshot taken after the reader lets go matches the one taken before, so the failed
        // write left no rows behind.
        EXPECT_EQ(StoredState(s.path()), before);
    }
}

TEST(ConfigStoreReads, AnotherProgramReadingTheFileDoesNotStopAStart) {
    // Starting on a file that already has its defaults only reads: a reader elsewhere (any
    // number of them) does not make it fail.
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
    s.store.Close();
    RawDb reader(s.path());
    ASSERT_TRUE(reader.Exec("BEGIN"));
    ASSERT_EQ(reader.Int("SELECT count(*) FROM t_keyprofile"), 4);
    ConfigStore store;
    store.set_busy_timeout_ms(20);
    ASSERT_TRUE(store.OpenPath(s.path()));
    // Profile 1 already has its defaults, so this call only reads and succeeds while the reader
    // holds its shared lock.
    const Status defaults = store.WriteProfileDefaults(1);
    EXPECT_TRUE(defaults.ok()) << defaults.reason();
    EXPECT_TRUE(store.ReadKeys(4, 0).ok());
    EXPECT_TRUE(reader.Exec("COMMIT"));
}

}  // namespace
}  // namespace brevant
