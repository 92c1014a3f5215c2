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

TEST(ConfigStoreFileTest, FirstOpenCreatesTheFileWithTheSchema) {
    StoreOnDisk s;
    EXPECT_TRUE(s.store.opened());
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/kb_data.db");
    ASSERT_TRUE(test::FileExists(s.path()));
    RawDb raw(s.path());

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
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
              static_cast<int>(indexes.size()));
    for (const auto& [index, table] : indexes) {
        EXPECT_EQ(raw.Text("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '" +
                           index + "'"),
                  table);
    }
}

TEST(ConfigStoreFileTest, FirstOpenHoldsExactlyTheDefaultRows) {
    StoreOnDisk s;
    RawDb raw(s.path());

    std::vector<KeyProfile> layouts;
    ASSERT_EQ(s.store.ListProfiles(kKeyProfileLayout, layouts), 3);
    EXPECT_EQ(layouts[0], (KeyProfile{1, u"QWERTY", u"", 1}));
    EXPECT_EQ(layouts[1], (KeyProfile{2, u"MAC", u"", 1}));
    EXPECT_EQ(layouts[2], (KeyProfile{3, u"DVORAK", u"", 1}));
    std::vector<KeyProfile> users;
    ASSERT_EQ(s.store.ListProfiles(kKeyProfileUser, users), 1);
    EXPECT_EQ(users[0], (KeyProfile{4, std::u16string(kInitialDefaultProfileName), u"", 2}));

    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35);
    std::vector<KeyAssignment> keys;
    ASSERT_EQ(s.store.ListKeys(2, 0, keys), 2);
    EXPECT_EQ(keys[0].keyvalue, 227);
    EXPECT_EQ(keys[0].macrovalue, 226);
    EXPECT_EQ(keys[0].macrodesc, u"option");
    EXPECT_EQ(keys[1].keyvalue, 226);
    EXPECT_EQ(keys[1].macrovalue, 227);
    EXPECT_EQ(keys[1].macrodesc, u"cmd");
    ASSERT_EQ(s.store.ListKeys(3, 0, keys), 33);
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

    std::vector<MusicLayerInfo> layers;
    ASSERT_EQ(s.store.ListMusicLayers(kConfigProfile, layers), 1);
    EXPECT_EQ(layers[0].name, std::u16string(kInitialDefaultProfileName) + u" 1");
    EXPECT_EQ(s.store.GetSelectedMusicLayer(kConfigProfile), layers[0].layer_id);
    MusicLayerInfo layer;
    ASSERT_TRUE(s.store.GetMusicLayer(layers[0].layer_id, layer));
    EXPECT_EQ(layer, (MusicLayerInfo{1, 1, layers[0].name, 0, 19, 300, 0, 100}));

    // Configuration and preset light rows wait for EnsureProfileDefaults.
    for (const char* table :
         {"t_configdata", "t_light_data", "t_key_rgb_data", "t_macro_data", "t_macrorecord",
          "t_key_otherdata", "t_customlight_data", "t_customlightmode_data", "t_customrgb_data",
          "t_custommodergb_data"}) {
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

TEST(ConfigStoreFileTest, DefaultProfileNameIsTheOneSetBeforeOpening) {
    test::TempDir dir;
    ConfigStore store;
    store.set_default_profile_name(u"Default profile");
    ASSERT_TRUE(store.Open(dir.path(), "", "kb"));
    std::u16string name;
    EXPECT_TRUE(store.GetProfileName(4, name));
    EXPECT_EQ(name, u"Default profile");
    MusicLayerInfo layer;
    ASSERT_TRUE(store.GetMusicLayer(store.GetSelectedMusicLayer(1), layer));
    EXPECT_EQ(layer.name, u"Default profile 1");
}

TEST(ConfigStoreFileTest, EnsureProfileDefaultsInsertsOnceperProfileNumber) {
    StoreOnDisk s;
    RawDb raw(s.path());
    EXPECT_TRUE(s.store.EnsureProfileDefaults(1));

    const std::vector<std::pair<std::string, std::string>> config = {
        {"version", "1.0.1"},       {"gamemode", "0"},           {"disable_alttab", "0"},
        {"disable_altf4", "0"},     {"disable_win", "0"},        {"sleep_light", "0"},
        {"keyboard_layout", "1"},   {"customlight_run", "0"},    {"cur_customlightmode", "0"},
        {"fn_switchfunction", "0"}, {"button_respondtime", "2"},
    };
    ASSERT_EQ(raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 1"), 11);
    for (size_t i = 0; i < config.size(); ++i) {
        const std::string row = " FROM t_configdata WHERE config_id = " + std::to_string(i + 1);
        EXPECT_EQ(raw.Text("SELECT key" + row), config[i].first);
        EXPECT_EQ(raw.Text("SELECT value" + row), config[i].second);
    }

    ASSERT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE profile = 1"), 20);
    for (int mode = 1; mode <= 20; ++mode) {
        LightModeRecord light;
        ASSERT_TRUE(s.store.GetLightMode(1, mode, light)) << mode;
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
    EXPECT_EQ(s.store.GetSelectedLightMode(1), 11);

    // A second call on the same profile number inserts nothing.
    EXPECT_TRUE(s.store.EnsureProfileDefaults(1));
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata"), 11);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data"), 20);
    // Another profile number gets its own rows.
    EXPECT_TRUE(s.store.EnsureProfileDefaults(7));
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data WHERE profile = 7"), 20);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_configdata WHERE profile = 7"), 11);
}

TEST(ConfigStoreFileTest, ResetEmptiesEveryTableAndRestartsTheCounters) {
    StoreOnDisk s;
    RawDb raw(s.path());
    s.store.EnsureProfileDefaults(1);
    for (int i = 0; i < 3; ++i) s.store.AddProfile({0, u"mine", u"", 2});
    const int macro = s.store.AddMacro(u"m");
    s.store.AddMacroSteps({{0, macro, 1, 0, 4, u"a"}});
    s.store.AddKeyOtherData(u"d", u"p", 8);
    const int light = s.store.AddCustomLight(1, u"l");
    s.store.SetCustomRgb({0, light, 4, 0xff, 1, 0, 0});
    const int mode = s.store.AddCustomLightMode(1, u"m");
    s.store.SetCustomModeRgb({0, mode, 4, 0xff, 1, 0, 0});
    s.store.SetKeyRgb(1, 4, 0xff);
    s.store.SetKey({0, 5, 4, 0, 0, u"", 2, 5, 0, 0, u"B"});
    s.store.AddMusicLayer(1, u"second");

    s.store.Reset();

    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);
    EXPECT_EQ(raw.Int("SELECT max(profile_id) FROM t_keyprofile"), 4);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_data"), 35);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_musiclayer_data"), 1);
    EXPECT_EQ(s.store.GetSelectedMusicLayer(1), 1);
    for (const char* table :
         {"t_configdata", "t_light_data", "t_key_rgb_data", "t_macro_data", "t_macrorecord",
          "t_key_otherdata", "t_customlight_data", "t_customlightmode_data", "t_customrgb_data",
          "t_custommodergb_data"}) {
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
    // The counters started again: the next profile is number 5, the next macro number 1.
    EXPECT_EQ(s.store.AddProfile({0, u"next", u"", 2}), 5);
    EXPECT_EQ(s.store.AddMacro(u"next"), 1);
}

TEST(ConfigStoreFileTest, OpenAndResetKeepsTheOpenConnectionAndEmptiesIt) {
    StoreOnDisk s;
    const int macro = s.store.AddMacro(u"m");
    ASSERT_GT(macro, 0);
    EXPECT_TRUE(s.store.OpenAndReset(s.dir.path(), "", "other"));
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/other_data.db");
    RawDb raw(s.path());  // the file of the connection that was kept
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), 0);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_keyprofile"), 4);

    // On a closed store it opens (here: creates) the file in the subfolder and resets it.
    ConfigStore fresh;
    EXPECT_TRUE(fresh.OpenAndReset(s.dir.path(), "12345678", "kb"));
    EXPECT_EQ(fresh.database_path(), s.dir.path() + "db/12345678/kb_data.db");
    EXPECT_TRUE(test::FileExists(s.dir.path() + "db/12345678/kb_data.db"));
    EXPECT_EQ(fresh.AddProfile({0, u"p", u"", 2}), 5);
}

TEST(ConfigStoreFileTest, OpenWhileOpenKeepsTheConnectionEvenForAnotherFile) {
    StoreOnDisk s;
    {
        ConfigStore other;
        ASSERT_TRUE(other.Open(s.dir.path(), "", "other"));
    }
    EXPECT_TRUE(s.store.Open(s.dir.path(), "", "other"));
    EXPECT_EQ(s.store.database_path(), s.dir.path() + "db/other_data.db");
    ASSERT_GT(s.store.AddMacro(u"lands in the first file"), 0);
    EXPECT_EQ(RawDb(s.path()).Int("SELECT count(*) FROM t_macro_data"), 1);
    EXPECT_EQ(RawDb(s.dir.path() + "db/other_data.db").Int("SELECT count(*) FROM t_macro_data"), 0);
}

TEST(ConfigStoreFileTest, AStoreOpensAFileAnotherStoreCreated) {
    StoreOnDisk s;
    ConfigStore second;
    ASSERT_TRUE(second.Open(s.dir.path(), "", test::kTestDbName));
    const int macro = s.store.AddMacro(u"from the first");
    MacroInfo info;
    ASSERT_TRUE(second.GetMacro(macro, info));
    EXPECT_EQ(info.name, u"from the first");
    EXPECT_EQ(RawDb(s.path()).Int("SELECT count(*) FROM t_keyprofile"), 4);  // created once
}

TEST(ConfigStoreFileTest, NamesThatLeaveTheDbFolderAreRefused) {
    test::TempDir dir;
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("a\0b", 3)}) {
        ConfigStore store;
        EXPECT_FALSE(store.Open(dir.path(), "", name)) << name;
        EXPECT_FALSE(store.opened());
        EXPECT_FALSE(store.OpenAndReset(dir.path(), "", name)) << name;
        EXPECT_FALSE(store.OpenAndReset(dir.path(), "../up", "kb"));
    }
    EXPECT_FALSE(test::FileExists(dir.path() + "escape_data.db"));
    EXPECT_FALSE(test::FileExists(dir.path() + "db"));
}

TEST(ConfigStoreFileTest, PathFromTheDocumentsDataFolder) {
    EXPECT_EQ(DatabasePath(DocumentsDataFolder(), "Q93"), DocumentsDataFolder() + "db/Q93_data.db");
    EXPECT_EQ(DatabasePath("/f/", "", "n"), "/f/db/n_data.db");
    EXPECT_EQ(DatabasePath("/f/", "s", "n"), "/f/db/s/n_data.db");
}

TEST(ConfigStoreFileTest, CreateFailsWhereNoFileCanBeMade) {
    test::TempDir dir;
    test::WriteFile(dir / "db", "a file where the folder should be");
    ConfigStore store;
    EXPECT_FALSE(store.Open(dir.path(), "", "kb"));
    EXPECT_FALSE(store.opened());
    EXPECT_FALSE(store.IsOpen());
}

TEST(ConfigStoreFileTest, ACreationThatCannotBeCompletedLeavesNoFile) {
    // A file-size limit below what the new database needs: the commit fails. The child process
    // takes the limit so that the test runner keeps its own.
    test::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { 16 * 1024, 16 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ConfigStore store;
        const bool opened = store.Open(dir.path(), "", "kb");
        const bool said =
            store.LastOpenStatus().reason().find("cannot create") != std::string::npos;
        ::_exit(opened ? 1 : (said ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the store said it opened, 2: no reason given";
    // Nothing is left behind: no table-less database, no temporary file.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "db")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << left.front();

    // Without the limit the next start creates it whole.
    ConfigStore store;
    ASSERT_TRUE(store.Open(dir.path(), "", "kb"));
    EXPECT_TRUE(store.created());
    EXPECT_EQ(RawDb(DatabasePath(dir.path(), "kb")).Int("SELECT count(*) FROM t_keyprofile"), 4);
}

TEST(ConfigStoreReads, FailuresCarryAReasonAndBusyIsTold) {
    StoreOnDisk s;
    ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
    EXPECT_EQ(**s.store.ReadConfigValue(1, u"gamemode"), u"0");
    EXPECT_FALSE(s.store.ReadConfigValue(1, u"no_such_key")->has_value());
    const Status missing = s.store.WriteConfigValue(1, u"no_such_key", 1);
    EXPECT_TRUE(missing.Is(ErrorCode::kNotFound)) << missing.reason();
    EXPECT_TRUE(s.store.SetConfigValue(1, u"no_such_key", 1));  // the plain form stays quiet

    s.store.Close();
    s.store.set_busy_timeout_ms(20);
    ASSERT_TRUE(s.store.OpenPath(s.path()));
    RawDb other(s.path());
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
    EXPECT_NE(none.reason().find("not open"), std::string::npos) << none.reason();
}

// What a write leaves behind, read through a connection of its own.
std::string StoredState(const std::string& path) {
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
        std::function<bool(ConfigStore&, std::string&)> write;  // true: reported as stored
    };
    const auto status = [](Status s, std::string& why) {
        why = s.reason();
        return s.ok();
    };
    const std::vector<MacroStep> steps = {{0, 1, 1, 0, 30, u"A"}, {0, 1, 2, 1, 30, u"A"}};
    const std::vector<CustomRgbRecord> colours = {{0, 1, 4, 0xFF0000, 1, 1, 1},
                                                  {0, 1, 5, 0x00FF00, 1, 1, 1}};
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
        {"AddMacroSteps", [&](ConfigStore& s, std::string&) { return s.AddMacroSteps(steps); }},
        {"RemoveMacro", [&](ConfigStore& s, std::string&) { return s.RemoveMacro(1); }},
        {"SetCustomRgbs", [&](ConfigStore& s, std::string&) { return s.SetCustomRgbs(colours); }},
        {"SetCustomRgb",
         [&](ConfigStore& s, std::string&) { return s.SetCustomRgb(colours[0]) != 0; }},
        {"AddCustomModeRgbs",
         [&](ConfigStore& s, std::string&) { return s.AddCustomModeRgbs(colours); }},
        {"SetCustomModeRgb",
         [&](ConfigStore& s, std::string&) { return s.SetCustomModeRgb(colours[0]) != 0; }},
        {"SetKeyRgb", [&](ConfigStore& s, std::string&) { return s.SetKeyRgb(1, 4, 0xFF) != 0; }},
        {"SelectLightMode", [&](ConfigStore& s, std::string&) { return s.SelectLightMode(1, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOnDisk s;
        ASSERT_TRUE(s.store.WriteProfileDefaults(1).ok());
        const int macro = s.store.AddMacro(u"m");
        ASSERT_EQ(macro, 1);
        ASSERT_TRUE(s.store.AddMacroSteps({{0, macro, 1, 0, 4, u"A"}}));
        ASSERT_EQ(s.store.AddCustomLight(1, u"light"), 1);
        ASSERT_EQ(s.store.AddCustomLightMode(1, u"mode"), 1);
        std::u16string tab;
        s.store.GetConfigValue(1, u"tab_item", tab);
        s.store.Close();
        s.store.set_busy_timeout_ms(20);
        ASSERT_TRUE(s.store.OpenPath(s.path()));
        const std::string before = StoredState(s.path());

        RawDb reader(s.path());
        ASSERT_TRUE(reader.Exec("BEGIN"));
        ASSERT_EQ(reader.Int("SELECT count(*) FROM t_keyprofile"), 4);  // holds a read lock
        std::string why;
        EXPECT_FALSE(c.write(s.store, why)) << "a write that was not committed was reported";
        if (!why.empty()) {
            EXPECT_NE(why.find(s.path()), std::string::npos) << why;
            EXPECT_NE(why.find("busy"), std::string::npos) << why;
            EXPECT_EQ(why.find("error 0"), std::string::npos) << why;
        }
        EXPECT_TRUE(s.store.connection().InAutocommit()) << "left inside its transaction";
        ASSERT_TRUE(reader.Exec("COMMIT"));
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
    const Status defaults = store.WriteProfileDefaults(1);
    EXPECT_TRUE(defaults.ok()) << defaults.reason();
    EXPECT_TRUE(store.ReadKeys(4, 0).ok());
    EXPECT_TRUE(reader.Exec("COMMIT"));
}

}  // namespace
}  // namespace brevant
