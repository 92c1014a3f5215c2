// Exchange files: what an export writes, what an import stores, and the files it refuses.
#include "exchange/exchange_files.h"
#include "files/keyboard_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "../store/store_test_util.h"
#include "common/test_support.h"
#include "platform/utf.h"
#include "keys/key_assignment.h"
#include "protocol/key_function_kind.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;
using test::TempDir;

// Builds a key assignment whose layout fields come from keyvalue: key 4 gets layoutkeyvalue 1004
// and layoutkeydesc "L4". The second and third values are zero, and key_id and profile are left
// for the caller to set.
KeyAssignment Key(int keyvalue, int layer, int type, int value, std::u16string desc) {
    KeyAssignment k;
    k.keyvalue = keyvalue;
    k.fnlayer = layer;
    k.layoutkeyvalue = keyvalue + 1000;
    k.layoutkeydesc = u"L" + Utf8ToUtf16(std::to_string(keyvalue));
    k.macrotype = type;
    k.macrovalue = value;
    k.macro2value = 0;
    k.macro3value = 0;
    k.macrodesc = std::move(desc);
    return k;
}

// The fields an exchange file carries.
void ExpectSameKeys(std::vector<KeyAssignment> a, std::vector<KeyAssignment> b) {
    // Compares by value after zeroing key_id and profile, which an import gives new values. The
    // vectors are taken by value so the callers' copies stay untouched.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i].key_id = b[i].key_id = 0;
        a[i].profile = b[i].profile = 0;
        EXPECT_EQ(a[i], b[i]) << "key " << a[i].keyvalue;
    }
}

// Counts rows straight from the database file through RawDb, not through the store. This lets a
// test see that a refused import left no row behind.
int Rows(const StoreOnDisk& s, const std::string& table) {
    return RawDb(s.path()).Int("SELECT count(*) FROM " + table);
}

// Returns the last entry the directory iterator yields, or empty for an empty folder. It means
// "the only file" only when the folder holds a single entry.
std::string OnlyFileIn(const std::string& folder) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found = e.path().string();
    return found;
}

TEST(ExchangeFiles, ProfileTravelsWithBothLayersAndEscapedText) {
    StoreOnDisk s;
    // value_or(0) turns a failed write into 0, which the ASSERT_GT below catches.
    const int profile = s.store.WriteNewProfile({0, u"Games & more", u"", 2}).value_or(0);
    ASSERT_GT(profile, 0);
    // "&" and quotes survive the file.
    const std::vector<KeyAssignment> base = {Key(4, 0, 2, 5, u"A & B"),
                                             Key(30, 0, 5, 7, u"say \"hi\" <now>")};
    const std::vector<KeyAssignment> fn = {Key(5, 1, 2, 6, u"Fn & C")};
    for (const auto& k : base) {
        KeyAssignment a = k;
        a.profile = profile;
        ASSERT_TRUE(s.store.WriteKey(a));
    }
    for (const auto& k : fn) {
        KeyAssignment a = k;
        a.profile = profile;
        ASSERT_TRUE(s.store.WriteKey(a));
    }
    TempDir out;
    auto path =
        ExportItem(s.store, ExchangeKind::kProfile, profile, u"Shown/name", out.path(), -1234);
    ASSERT_TRUE(path) << path.reason();
    EXPECT_EQ(*path, out / "Shown_name--1234.xml");
    const std::string text = test::ReadFileOrEmpty(*path);
    // rfind with position 0 tests the start only: the XML declaration, then <profile>, each ended
    // by CRLF.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile>\r\n", 0), 0u)
        << text;
    // The stored name, not the shown one; the base layer's items before the Fn layer's.
    EXPECT_NE(text.find("<profileinfo name=\"Games &amp; more\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("macro_desc=\"A &amp; B\""), std::string::npos);
    // Key 30 of the base layer is written before key 5 of the Fn layer. The order follows the
    // layer first, not the key value.
    EXPECT_LT(text.find("key_value=\"30\""), text.find("key_value=\"5\""));

    auto imported = ImportFile(s.store, ExchangeKind::kProfile, *path, kConfigProfile);
    ASSERT_TRUE(imported) << imported.reason();
    // An import always adds a new profile, under the stored name "Games & more" rather than the
    // shown "Shown/name".
    EXPECT_NE(imported->id, profile);
    EXPECT_EQ(imported->name, u"Games & more");
    // The base layer is compared with the original profile's stored keys, and the Fn layer with
    // the fn vector as it was written.
    ExpectSameKeys(*s.store.ReadKeys(imported->id, 0), *s.store.ReadKeys(profile, 0));
    ExpectSameKeys(*s.store.ReadKeys(imported->id, 1), fn);
}

TEST(ExchangeFiles, LightsModesAndMacrosComeBackAsTheyWere) {
    StoreOnDisk s;
    TempDir out;
    // A custom light with its speed and per-key effects.
    const int light = *s.store.WriteNewCustomLight(kConfigProfile, u"Wave");
    ASSERT_TRUE(s.store.WriteCustomLightSpeed(light, 7));
    ASSERT_TRUE(s.store.WriteCustomRgbs(
        {{0, light, 4, 0x0000FF, 4, 1, 2}, {0, light, 5, 0x00FF00, 1, 1, 0}}));
    // A light mode with its brightness.
    const int mode = *s.store.WriteNewCustomLightMode(kConfigProfile, u"Keys");
    ASSERT_TRUE(s.store.WriteCustomLightModeBrightness(mode, 3));
    ASSERT_TRUE(s.store.ReplaceCustomModeRgbs(
        mode, {{0, mode, 4, 0x123456, 1, 1, 0}, {0, mode, 44, 0x654321, 1, 1, 1}}));
    // A macro with its playback and steps.
    const int macro = *s.store.WriteNewMacro({0, u"Combo", 3, 2, 40});
    ASSERT_TRUE(s.store.ReplaceMacroSteps(
        macro,
        {{0, macro, 2, 0, 0x41, u"A"}, {0, macro, 1, 1, 25, u"25 ms"}, {0, macro, 3, 2, 0x41, u"A"}}));

    const struct {
        ExchangeKind kind;
        int id;
        std::u16string shown;
    } cases[] = {{ExchangeKind::kCustomLight, light, u"Wave"},
                 {ExchangeKind::kLightMode, mode, u"Keys"},
                 {ExchangeKind::kMacro, macro, u"Combo"}};
    // For each kind: read the item, export it, import the file as a new item, read that item back,
    // and compare the two after clearing ids.
    for (const auto& c : cases) {
        SCOPED_TRACE(ExchangeKindNoun(c.kind));
        auto before = ReadExchangeItem(s.store, c.kind, c.id, c.shown);
        ASSERT_TRUE(before) << before.reason();
        auto path = ExportItem(s.store, c.kind, c.id, c.shown, out.path(), 1);
        ASSERT_TRUE(path) << path.reason();
        auto imported = ImportFile(s.store, c.kind, *path, kConfigProfile);
        ASSERT_TRUE(imported) << imported.reason();
        EXPECT_NE(imported->id, c.id);
        auto after = ReadExchangeItem(s.store, c.kind, imported->id, c.shown);
        ASSERT_TRUE(after) << after.reason();
        // Ids differ; everything a file carries is the same.
        for (auto* item : {&*before, &*after}) {
            item->playback.macro_id = 0;
            for (auto& r : item->colours) r.customrgb_id = r.customlight_id = 0;
            for (auto& st : item->steps) st.record_id = st.macro_id = 0;
        }
        EXPECT_EQ(*before, *after);
        std::filesystem::remove(*path);
    }
}

// The light's speed attribute " 12x" is expected to come back as 12, so the leading space and
// trailing letters do not cause a refusal.
TEST(ExchangeFiles, ImportRulesForItemsOfEachKind) {
    StoreOnDisk s;
    TempDir in;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // A custom light item with light mode 0 is left out; a light mode's items all come in, with
    // light mode 1; a macro's own index attributes are ignored for the file's order; a key item
    // without a function stores nothing.
    test::WriteFile(in / "l.xml", head +
                                      "<customlight><lightinfo name=\"L\" speed=\" 12x\"/>"
                                      "<keyinfo><item keycode=\"4\" lightmode=\"0\" "
                                      "rgbvalue=\"255\" type=\"1\"/><item keycode=\"5\" "
                                      "lightmode=\"4\" rgbvalue=\"16711935\"/></keyinfo>"
                                      "</customlight>");
    test::WriteFile(in / "m.xml", head +
                                      "<customlightmode><lightinfo name=\"M\" brightness=\"4\"/>"
                                      "<keyinfo><item keycode=\"4\" rgbvalue=\"9\" "
                                      "type=\"3\"/></keyinfo></customlightmode>");
    test::WriteFile(in / "k.xml",
                    head +
                        "<macro><macroinfo name=\"K\" times=\"2\" type=\"1\" delaytime=\"5\"/>"
                        "<macroitems><item index=\"9\" desc=\"second\" type=\"1\" value=\"5\"/>"
                        "<item index=\"1\" desc=\"first\" type=\"2\" value=\"65\"/>"
                        "</macroitems></macro>");
    test::WriteFile(in / "p.xml", head +
                                      "<profile><profileinfo name=\"P\"/><keyitems>"
                                      "<item key_value=\"4\" macro_type=\"2\" "
                                      "macro_value=\"0\"/><item key_value=\"0\" "
                                      "macro_value=\"5\"/></keyitems></profile>");

    // Of the two light items, the one with lightmode 0 is dropped. What stays is keycode 5 with
    // effect 4 and rgbvalue 16711935, which is 0xFF00FF.
    auto light = ImportFile(s.store, ExchangeKind::kCustomLight, in / "l.xml", kConfigProfile);
    ASSERT_TRUE(light) << light.reason();
    EXPECT_EQ(s.store.ReadCustomLightSpeed(light->id)->value_or(0), 12);
    const auto rgbs = *s.store.ReadCustomRgbs(light->id);
    ASSERT_EQ(rgbs.size(), 1u);
    EXPECT_EQ(rgbs[0].keycode, 5);
    EXPECT_EQ(rgbs[0].light_mode, 4);
    EXPECT_EQ(rgbs[0].rgbvalue, 0xFF00FF);

    auto mode = ImportFile(s.store, ExchangeKind::kLightMode, in / "m.xml", kConfigProfile);
    ASSERT_TRUE(mode) << mode.reason();
    EXPECT_EQ(s.store.ReadCustomLightModeBrightness(mode->id)->value_or(0), 4);
    const auto modeRgbs = *s.store.ReadCustomModeRgbs(mode->id);
    ASSERT_EQ(modeRgbs.size(), 1u);
    // The mode item's type 3 is kept as light_type, while light_mode is set to 1 whatever the file
    // says.
    EXPECT_EQ(modeRgbs[0].light_mode, 1);
    EXPECT_EQ(modeRgbs[0].light_type, 3);

    auto macro = ImportFile(s.store, ExchangeKind::kMacro, in / "k.xml", kConfigProfile);
    ASSERT_TRUE(macro) << macro.reason();
    const auto steps = *s.store.ReadMacroSteps(macro->id);
    // Steps are stored in file order and renumbered 0 and 1. The index attributes 9 and 1 have no
    // effect.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].desc, u"second");
    EXPECT_EQ(steps[0].record_index, 0);
    EXPECT_EQ(steps[1].desc, u"first");
    EXPECT_EQ(steps[1].record_index, 1);
    EXPECT_EQ((*s.store.ReadMacro(macro->id))->delay_time, 5);

    auto profile = ImportFile(s.store, ExchangeKind::kProfile, in / "p.xml", kConfigProfile);
    ASSERT_TRUE(profile) << profile.reason();
    // Neither key item is stored, yet the profile itself is created and is empty.
    EXPECT_TRUE(s.store.ReadKeys(profile->id, 0)->empty());
}

// Each broken file is refused with a reason containing the listed phrase. After all cases, the
// profile, key and macro tables hold as many rows as before.
TEST(ExchangeFiles, DamagedForeignOrMissingFilesAddNothingAndSayWhy) {
    StoreOnDisk s;
    TempDir in;
    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile>\r\n<profileinfo name=\"P\"/>\r\n"
        "<keyitems>\r\n<item key_value=\"4\" macro_type=\"2\" macro_value=\"5\"/>\r\n"
        "</keyitems>\r\n</profile>";
    const struct {
        const char* name;
        std::string bytes;  // empty: no file at all
        ExchangeKind kind;
        const char* says;
    } cases[] = {
        {"cut off", good.substr(0, good.size() - 20), ExchangeKind::kProfile, "not a complete"},
        {"not xml", "\x89PNG\r\n\x1a\n binary", ExchangeKind::kProfile, "not a complete"},
        {"another kind", good, ExchangeKind::kMacro, "not a macro file (it holds <profile>)"},
        {"no info", "<profile><keyitems/></profile>", ExchangeKind::kProfile, "<profileinfo>"},
        {"missing", "", ExchangeKind::kProfile, "cannot read"},
    };
    const int profilesBefore = Rows(s, "t_keyprofile");
    const int keysBefore = Rows(s, "t_key_data");
    const int macrosBefore = Rows(s, "t_macro_data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = in / (std::string(c.name) + ".xml");
        // For the "missing" case no file is written, so the import is asked for a path that does
        // not exist.
        if (!c.bytes.empty()) test::WriteFile(path, c.bytes);
        auto imported = ImportFile(s.store, c.kind, path, kConfigProfile);
        ASSERT_FALSE(imported);
        EXPECT_NE(imported.reason().find(c.says), std::string::npos) << imported.reason();
    }
    EXPECT_EQ(Rows(s, "t_keyprofile"), profilesBefore);
    EXPECT_EQ(Rows(s, "t_macro_data"), macrosBefore);
    EXPECT_EQ(Rows(s, "t_key_data"), keysBefore);
}

// Two triggers make the database abort one insert part way through an item. The import must then
// fail as a whole, leaving no profile, key, macro or step behind, and the database's own message
// ("refused") must reach the reason.
TEST(ExchangeFiles, AStoreFailureHalfWayLeavesNoPartOfTheItem) {
    StoreOnDisk s;
    TempDir in;
    test::WriteFile(in / "p.xml",
                    "<profile><profileinfo name=\"P\"/><keyitems>"
                    "<item key_value=\"4\" macro_type=\"2\" macro_value=\"5\"/>"
                    "<item key_value=\"99\" macro_type=\"2\" macro_value=\"6\"/>"
                    "</keyitems></profile>");
    test::WriteFile(in / "m.xml",
                    "<macro><macroinfo name=\"M\" times=\"1\"/><macroitems>"
                    "<item desc=\"a\" type=\"1\" value=\"4\"/><item desc=\"bad\" type=\"2\"/>"
                    "</macroitems></macro>");
    // The database refuses the last key and the last step.
    ASSERT_TRUE(RawDb(s.path()).Exec(
        "CREATE TRIGGER no_key BEFORE INSERT ON t_key_data WHEN NEW.keyvalue = 99 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_step BEFORE INSERT ON t_macrorecord WHEN NEW.desc = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const int profilesBefore = Rows(s, "t_keyprofile");
    const int keysBefore = Rows(s, "t_key_data");
    auto profile = ImportFile(s.store, ExchangeKind::kProfile, in / "p.xml", kConfigProfile);
    EXPECT_FALSE(profile);
    EXPECT_NE(profile.reason().find("refused"), std::string::npos) << profile.reason();
    auto macro = ImportFile(s.store, ExchangeKind::kMacro, in / "m.xml", kConfigProfile);
    EXPECT_FALSE(macro);
    EXPECT_EQ(Rows(s, "t_keyprofile"), profilesBefore);
    EXPECT_EQ(Rows(s, "t_key_data"), keysBefore);
    // The macro tables are expected to be empty here, so both failed macro imports left nothing,
    // not even the macro row that comes before the steps.
    EXPECT_EQ(Rows(s, "t_macro_data"), 0);
    EXPECT_EQ(Rows(s, "t_macrorecord"), 0);
    // The store works on afterwards.
    EXPECT_TRUE(s.store.WriteNewMacro({0, u"after", 1, 1, 0}));
}

TEST(ExchangeFiles, AFailedExportSaysSoAndKeepsTheOldFile) {
    StoreOnDisk s;
    const int macro = *s.store.WriteNewMacro({0, u"M", 1, 1, 0});
    TempDir out;
    // A file of the same name that must not be written, and a folder that is not there.
    const std::string taken = out / "M-7.xml";
    test::WriteFile(taken, "old contents");
    // The existing file is made read-only. The export to the same name must fail with "cannot
    // write" and leave the old contents in place.
    ASSERT_EQ(::chmod(taken.c_str(), 0444), 0);
    auto refused = ExportItem(s.store, ExchangeKind::kMacro, macro, u"M", out.path(), 7);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.reason().find("cannot write"), std::string::npos) << refused.reason();
    EXPECT_EQ(test::ReadFileOrEmpty(taken), "old contents");
    // An export into a folder that does not exist also fails.
    EXPECT_FALSE(ExportItem(s.store, ExchangeKind::kMacro, macro, u"M", out / "none/", 7));
    // Nothing selected that exists.
    auto missing = ExportItem(s.store, ExchangeKind::kMacro, macro + 1, u"M", out.path(), 8);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.code(), ErrorCode::kNotFound);
    EXPECT_EQ(OnlyFileIn(out.path()), taken);
}

// Keys whose function is a macro or an action row of their own database: exported and imported
// into another database, whose macro and action numbers mean other things, each key does what
// it did, or is left unassigned and named.
TEST(ExchangeFiles, KeysThatReferToTheirDatabaseTravelByWhatTheyAre) {
    StoreOnDisk from;
    const int combo = *from.store.WriteNewMacro({0, u"Combo", 1, 1, 0});
    const int gone = *from.store.WriteNewMacro({0, u"Only here", 1, 1, 0});
    const int work = *from.store.WriteNewProfile({0, u"Work", u"", kKeyProfileUser});
    const int games = *from.store.WriteNewProfile({0, u"Games", u"", kKeyProfileUser});
    // Stores one key on the "Games" profile. For kinds that IsComputerAction accepts,
    // AttachActionText first stores the text and parameter and returns the key bound to them;
    // StoreAssignment then writes the key.
    const auto assign = [&](int keyvalue, int kind, int value, std::u16string desc,
                            std::u16string param) {
        KeyAssignment k = Key(keyvalue, 0, kind, value, desc);
        k.profile = games;
        if (IsComputerAction(kind)) k = *AttachActionText(from.store, k, desc, param);
        ASSERT_TRUE(StoreAssignment(from.store, k));
    };
    assign(4, 3, combo, u"Combo", u"");
    assign(5, 3, gone, u"Only here", u"");
    assign(6, 8, 0, u"marker.sh", u"/opt/tools/marker.sh");
    assign(7, 9, 0, u"example.org", u"");
    assign(8, 10, 0, u"hello & bye", u"");
    // The key for profile "Work" carries that profile's id, as text, as its parameter.
    assign(9, 11, 0, u"Work", Utf8ToUtf16(std::to_string(work)));
    assign(10, 11, 0, u"Games", Utf8ToUtf16(std::to_string(games)));
    TempDir out;
    auto path = ExportItem(from.store, ExchangeKind::kProfile, games, u"Games", out.path(), 1);
    ASSERT_TRUE(path) << path.reason();
    // No local number is written for them.
    const std::string text = test::ReadFileOrEmpty(*path);
    // The exported text must not hold the source database's macro id as macro_value; the macro
    // travels by what it is.
    EXPECT_EQ(text.find("macro_value=\"" + std::to_string(combo) + "\""), std::string::npos)
        << text;

    // The other database: its own macros, actions and profiles under the numbers the first one
    // used, "Combo" under another id, no "Only here", no "Work".
    StoreOnDisk to;
    // "Other" is created first so that "Combo" gets a different id in the target database, which
    // the ASSERT_NE below confirms.
    const int other = *to.store.WriteNewMacro({0, u"Other", 1, 1, 0});
    const int toCombo = *to.store.WriteNewMacro({0, u"Combo", 1, 1, 0});
    ASSERT_NE(toCombo, combo);
    // Action rows written before the import occupy the target's own numbers, so an import that
    // kept the source numbers would point at the wrong rows.
    ASSERT_TRUE(to.store.WriteKeyOtherData(u"run me", u"/path/marker-local.sh", 8));
    ASSERT_TRUE(to.store.WriteKeyOtherData(u"other", u"", 9));
    (void)other;
    auto imported = ImportFile(to.store, ExchangeKind::kProfile, *path, kConfigProfile);
    ASSERT_TRUE(imported) << imported.reason();
    const int id = imported->id;

    // Key 10 names "Games", which is the profile being imported. Its parameter is expected to
    // become the new profile's id. Key 9 names "Work", which does not exist in the target, so it
    // is left out.
    const struct {
        int keyvalue;
        int kind;             // 0: left unassigned
        std::u16string desc;  // the action's text (or the macro's name)
        std::u16string param;
    } expected[] = {
        {4, 3, u"Combo", u""},
        {5, 0, u"", u""},
        {6, 8, u"marker.sh", u"/opt/tools/marker.sh"},
        {7, 9, u"example.org", u""},
        {8, 10, u"hello & bye", u""},
        {9, 0, u"", u""},
        {10, 11, u"Games", Utf8ToUtf16(std::to_string(id))},
    };
    // For each expected key: when kind is 0, no key may exist. A macro key must point at the
    // target's "Combo". An action key must point at an action row with the same type, text and
    // parameter.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.keyvalue);
        const auto key = *to.store.ReadKey(id, 0, e.keyvalue);
        if (e.kind == 0) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->macrotype, e.kind);
        if (e.kind == 3) {
            EXPECT_EQ(key->macrovalue, toCombo);
            continue;
        }
        const auto action = *to.store.ReadKeyOtherData(key->macrovalue);
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(action->type, e.kind);
        EXPECT_EQ(action->desc, e.desc);
        EXPECT_EQ(action->param, e.param);
    }
    // The keys left unassigned are named, with the reason.
    ASSERT_EQ(imported->left_out.size(), 2u);
    EXPECT_NE(imported->left_out[0].find("key 5 (0x05)"), std::string::npos);
    EXPECT_NE(imported->left_out[0].find("\"Only here\""), std::string::npos);
    EXPECT_NE(imported->left_out[1].find("key 9 (0x09)"), std::string::npos);
    EXPECT_NE(imported->left_out[1].find("\"Work\""), std::string::npos);

    // A file of the older form, with only the number, binds nothing by it.
    TempDir in;
    // An older-form item carries only a number and a description. Even though toCombo is the right
    // number in this database, both keys are left out and nothing is stored.
    test::WriteFile(in / "old.xml",
                    "<profile><profileinfo name=\"Old\"/><keyitems>"
                    "<item key_value=\"4\" macro_type=\"3\" macro_value=\"" +
                        std::to_string(toCombo) +
                        "\" macro_desc=\"Combo\"/>"
                        "<item key_value=\"5\" macro_type=\"8\" macro_value=\"1\" "
                        "macro_desc=\"x\"/></keyitems></profile>");
    auto old = ImportFile(to.store, ExchangeKind::kProfile, in / "old.xml", kConfigProfile);
    ASSERT_TRUE(old) << old.reason();
    EXPECT_TRUE(to.store.ReadKeys(old->id, 0)->empty());
    EXPECT_EQ(old->left_out.size(), 2u);
}

// Values out of the range the window and brevantctl allow: a single key or light entry is left
// out and named; a value of the whole item (or any macro step) refuses the file.
TEST(ExchangeFiles, OutOfRangeValuesAreRefused) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // Each builder adds one valid item after the one under test, so a partial import still has
    // something to keep and count.
    const auto profile = [&](const std::string& item) {
        return head + "<profile><profileinfo name=\"P\"/><keyitems>" + item +
               "<item key_value=\"4\" fnlayer=\"0\" macro_type=\"2\" macro_value=\"5\"/>"
               "</keyitems></profile>";
    };
    const auto light = [&](const std::string& speed, const std::string& item) {
        return head + "<customlight><lightinfo name=\"L\" speed=\"" + speed +
               "\"/><keyinfo>" + item +
               "<item keycode=\"4\" lightmode=\"1\" rgbvalue=\"255\" type=\"0\"/>"
               "</keyinfo></customlight>";
    };
    const auto mode = [&](const std::string& brightness) {
        return head + "<customlightmode><lightinfo name=\"M\" brightness=\"" + brightness +
               "\"/><keyinfo><item keycode=\"4\" rgbvalue=\"9\" type=\"0\"/></keyinfo>"
               "</customlightmode>";
    };
    const auto macro = [&](const std::string& info, const std::string& step) {
        return head + "<macro><macroinfo name=\"K\" " + info + "/><macroitems>" +
               "<item desc=\"A\" type=\"2\" value=\"65\"/>" + step +
               "<item desc=\"A\" type=\"3\" value=\"65\"/></macroitems></macro>";
    };
    // Valid playback attributes, for the rows where only a step is wrong.
    const std::string ok = "times=\"1\" type=\"1\" delaytime=\"0\"";
    const struct {
        const char* name;
        ExchangeKind kind;
        std::string file;
        bool whole;        // the file is refused, else one item is left out
        const char* says;  // in the reason or the left-out line
    } cases[] = {
        {"key value too large", ExchangeKind::kProfile,
         profile("<item key_value=\"2147483647\" macro_type=\"2\" macro_value=\"5\"/>"), false,
         "1 to 255"},
        {"negative key value", ExchangeKind::kProfile,
         profile("<item key_value=\"-4\" macro_type=\"2\" macro_value=\"5\"/>"), false,
         "1 to 255"},
        {"Fn layer 7", ExchangeKind::kProfile,
         profile("<item key_value=\"5\" fnlayer=\"7\" macro_type=\"2\" macro_value=\"5\"/>"),
         false, "layer"},
        {"second key 99999", ExchangeKind::kProfile,
         profile("<item key_value=\"5\" macro_type=\"13\" macro_value=\"4\" "
                 "macro_2value=\"99999\"/>"),
         false, "key combination"},
        {"repeat -5", ExchangeKind::kProfile,
         profile("<item key_value=\"5\" macro_type=\"3\" macro_value=\"1\" macro_2value=\"1\" "
                 "macro_3value=\"-5\" macro_name=\"K\"/>"),
         false, "repeat count"},
        {"unknown kind", ExchangeKind::kProfile,
         profile("<item key_value=\"5\" macro_type=\"4\" macro_value=\"1\"/>"), false, "kind"},
        {"a keypad key, which has no place in the key table", ExchangeKind::kProfile,
         profile("<item key_value=\"89\" macro_type=\"2\" macro_value=\"5\"/>"), false,
         "no place"},
        {"the Fn key on the Fn layer", ExchangeKind::kProfile,
         profile("<item key_value=\"175\" fnlayer=\"1\" macro_type=\"2\" macro_value=\"5\"/>"),
         false, "Fn layer"},
        {"effect 99", ExchangeKind::kCustomLight,
         light("5", "<item keycode=\"5\" lightmode=\"99\" rgbvalue=\"1\"/>"), false,
         "no key effect"},
        {"effect -1", ExchangeKind::kCustomLight,
         light("5", "<item keycode=\"5\" lightmode=\"-1\" rgbvalue=\"1\"/>"), false,
         "no key effect"},
        {"light key 300", ExchangeKind::kCustomLight,
         light("5", "<item keycode=\"300\" lightmode=\"1\" rgbvalue=\"1\"/>"), false, "key 300"},
        {"colour -1", ExchangeKind::kCustomLight,
         light("5", "<item keycode=\"5\" lightmode=\"1\" rgbvalue=\"-1\"/>"), false,
         "no colour"},
        {"speed -7", ExchangeKind::kCustomLight, light("-7", ""), true, "speed -7"},
        {"speed 16", ExchangeKind::kCustomLight, light("16", ""), true, "speed 16"},
        {"brightness 99999", ExchangeKind::kLightMode, mode("99999"), true, "brightness 99999"},
        {"pause -2147483648", ExchangeKind::kMacro,
         macro(ok, "<item desc=\"p\" type=\"1\" value=\"-2147483648\"/>"), true, "step 2"},
        {"step of no kind", ExchangeKind::kMacro,
         macro(ok, "<item desc=\"p\" type=\"9\" value=\"1\"/>"), true, "step 2"},
        {"mouse button 7", ExchangeKind::kMacro,
         macro(ok, "<item desc=\"p\" type=\"4\" value=\"7\"/>"), true, "step 2"},
        {"delay setting 9", ExchangeKind::kMacro, macro("times=\"1\" type=\"9\"", ""), true,
         "delay setting 9"},
        {"fixed pause 70000", ExchangeKind::kMacro,
         macro("times=\"1\" type=\"3\" delaytime=\"70000\"", ""), true, "fixed pause"},
    };
    // The cases that name the key table and the Fn layer run with this layout passed as the last
    // argument of ImportFile.
    const KeyboardLayout layout = LoadKeyboardLayout(test::SourceDataPath("KeyboardLayout.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOnDisk s;
        // The macro that the repeat row names exists: only its count is wrong.
        ASSERT_TRUE(s.store.WriteNewMacro({0, u"K", 1, 1, 0}));
        TempDir in;
        test::WriteFile(in / "f.xml", c.file);
        // Row counts are taken before each import so that a refused file can be shown to add
        // nothing.
        const int profiles = Rows(s, "t_keyprofile"), keys = Rows(s, "t_key_data");
        const int lights = Rows(s, "t_customlight_data") + Rows(s, "t_customlightmode_data");
        const int macros = Rows(s, "t_macro_data"), steps = Rows(s, "t_macrorecord");
        auto imported = ImportFile(s.store, c.kind, in / "f.xml", kConfigProfile, &layout);
        // A refusal of the whole file must carry kInvalidArgument and the case's phrase, and must
        // leave every table count as it was.
        if (c.whole) {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.code(), ErrorCode::kInvalidArgument);
            EXPECT_NE(imported.reason().find(c.says), std::string::npos) << imported.reason();
            EXPECT_EQ(Rows(s, "t_keyprofile"), profiles);
            EXPECT_EQ(Rows(s, "t_customlight_data") + Rows(s, "t_customlightmode_data"), lights);
            EXPECT_EQ(Rows(s, "t_macro_data"), macros);
            EXPECT_EQ(Rows(s, "t_macrorecord"), steps);
            continue;
        }
        // A partial import succeeds with exactly one left-out line. For profile cases, key 4 adds
        // one key row; for light cases, the single stored colour is the one for key 4.
        ASSERT_TRUE(imported) << imported.reason();
        ASSERT_EQ(imported->left_out.size(), 1u);
        EXPECT_NE(imported->left_out[0].find(c.says), std::string::npos) << imported->left_out[0];
        // Only the good item came in.
        if (c.kind == ExchangeKind::kProfile) {
            EXPECT_EQ(Rows(s, "t_key_data"), keys + 1);
        } else {
            const auto rgbs = *s.store.ReadCustomRgbs(imported->id);
            ASSERT_EQ(rgbs.size(), 1u);
            EXPECT_EQ(rgbs[0].keycode, 4);
        }
    }
}

// What a file may hold is bounded by what a keyboard can use, and a file larger than the
// largest one of its kind, or that is no regular file, is not read at all.
TEST(ExchangeFiles, FilesBeyondWhatAKeyboardUsesAreRefusedUnread) {
    StoreOnDisk s;
    TempDir in;
    std::string manyKeys = "<customlight><lightinfo name=\"L\" speed=\"1\"/><keyinfo>";
    // The loop runs from 0 to the limit inclusive, so it writes kMaxExchangeLightItems + 1 items,
    // one more than allowed.
    for (int i = 0; i <= kMaxExchangeLightItems; ++i) {
        manyKeys += "<item keycode=\"4\" lightmode=\"1\" rgbvalue=\"1\"/>";
    }
    manyKeys += "</keyinfo></customlight>";
    test::WriteFile(in / "many.xml", manyKeys);
    std::string manySteps = "<macro><macroinfo name=\"M\" times=\"1\" type=\"1\"/><macroitems>";
    // Likewise, MaxExchangeMacroSteps() + 1 steps.
    for (int i = 0; i <= MaxExchangeMacroSteps(); ++i) {
        manySteps += "<item desc=\"p\" type=\"1\" value=\"1\"/>";
    }
    manySteps += "</macroitems></macro>";
    test::WriteFile(in / "steps.xml", manySteps);
    // Valid XML, but larger than any light mode file can be.
    test::WriteFile(in / "large.xml",
                    "<customlightmode><lightinfo name=\"M\" brightness=\"1\"/>" +
                        std::string(MaxExchangeFileBytes(ExchangeKind::kLightMode), ' ') +
                        "</customlightmode>");
    // A FIFO: opening it to read blocks until a writer appears. The import must refuse it as "not
    // a regular file" without waiting.
    ASSERT_EQ(::mkfifo((in / "fifo.xml").c_str(), 0600), 0);
    const struct {
        const char* file;
        ExchangeKind kind;
        const char* says;
    } cases[] = {
        {"many.xml", ExchangeKind::kCustomLight, "more than 255 items"},
        {"steps.xml", ExchangeKind::kMacro, "more than a macro can have"},
        {"large.xml", ExchangeKind::kLightMode, "larger than a light mode file can be"},
        {"fifo.xml", ExchangeKind::kLightMode, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = in / c.file;
        // The import runs on its own thread, so a blocked open turns into a failure after 10
        // seconds rather than a hang. The captured c and path outlive the task, because get() is
        // called inside the same iteration.
        auto pending = std::async(std::launch::async, [&] {
            return ImportFile(s.store, c.kind, path, kConfigProfile);
        });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Blocked on the FIFO: a writer lets it go so the test can end.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the import waited for the file";
        }
        auto imported = pending.get();
        ASSERT_FALSE(imported);
        EXPECT_NE(imported.reason().find(c.says), std::string::npos) << imported.reason();
    }
    EXPECT_EQ(Rows(s, "t_customlight_data") + Rows(s, "t_customlightmode_data"), 0);
    EXPECT_EQ(Rows(s, "t_macro_data"), 0);
}

// The text an export writes, line by line as the document writer lays it out, with the
// carried function of a macro key beside the attributes every reader knows.
TEST(ExchangeFiles, ExportTextKeepsTheLayoutAndEveryAttribute) {
    // A profile item built by hand. Its functions entry supplies the macro name that is written as
    // macro_name, escaped, after the attributes every reader knows.
    ExchangeItem item;
    item.kind = ExchangeKind::kProfile;
    item.name = u"P";
    KeyAssignment k = Key(4, 1, 3, 9, u"M");
    item.keys = {k};
    item.functions = {{u"M & co", u"", false}};
    EXPECT_EQ(Utf16ToUtf8(ExchangeText(item)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile>\r\n"
              "<profileinfo name=\"P\"/>\r\n<keyitems>\r\n"
              "<item key_value=\"4\" fnlayer=\"1\" layoutkeyvalue=\"1004\" layoutkeydesc=\"L4\" "
              "macro_type=\"3\" macro_value=\"0\" macro_2value=\"0\" macro_3value=\"0\" "
              "macro_desc=\"M\" macro_name=\"M &amp; co\"/>\r\n"
              "</keyitems>\r\n</profile>");
    // Read back through the document reader, the same item.
    auto back = ParseExchangeText(ExchangeKind::kProfile, ExchangeText(item));
    ASSERT_TRUE(back) << back.reason();
    // Parsing the exported text gives back the same functions, which shows that the extra
    // attribute is read as well as written.
    EXPECT_EQ(back->functions, item.functions);
    // A macro with no steps is written with a self-closing <macroitems/>.
    ExchangeItem empty;
    empty.kind = ExchangeKind::kMacro;
    empty.name = u"E";
    empty.playback = {0, u"E", 1, 2, 3};
    EXPECT_EQ(Utf16ToUtf8(ExchangeText(empty)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<macro>\r\n"
              "<macroinfo name=\"E\" times=\"1\" type=\"2\" delaytime=\"3\"/>\r\n"
              "<macroitems/>\r\n</macro>");
}

// Characters that cannot appear in a file name become "_". Invisible, reordering and unpaired
// characters are removed. Leading and trailing spaces and dots are trimmed. A name left empty, or
// made only of dots, becomes "item". The tick is added after a hyphen.
TEST(ExchangeFiles, FileNamesHoldOnlyWhatAFileNameCan) {
    const struct {
        std::u16string shown;
        int32_t tick;
        std::string expected;
    } cases[] = {
        {u"Profile 1", 42, "Profile 1-42.xml"},
        {u"a/b\\c:d*e?f\"g<h>i|j", 1, "a_b_c_d_e_f_g_h_i_j-1.xml"},
        {u"tab\there", -1234, "tab_here--1234.xml"},
        {u"默认配置", 5, "默认配置-5.xml"},
        // Always a visible name of its own, never hidden or empty.
        {u"", 5, "item-5.xml"},
        {u".", 6, "item-6.xml"},
        {u"..", 7, "item-7.xml"},
        {u" .profile. ", 8, "profile-8.xml"},
        // Nothing that reorders or hides: "\u202Egpj.exe" shows as "exe.jpg".
        {u"\u202Egpj.exe", 9, "gpj.exe-9.xml"},
        {u"a\u200Bb\u2066c\u2069\uFEFF", 10, "abc-10.xml"},
        {u"\u200F\u202E", 11, "item-11.xml"},
        {u"x\xAD\x85y", 12, "x_y-12.xml"},
        {u"a\xD800" u"b", 13, "ab-13.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExchangeFileName(c.shown, c.tick), c.expected);
    // A long name is cut to fit, never inside a character.
    const std::string longName = ExchangeFileName(std::u16string(200, u'配'), -2147483647 - 1);
    EXPECT_LE(longName.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(longName));
    EXPECT_EQ(longName.substr(longName.size() - 16), "--2147483648.xml");
}

}  // namespace
}  // namespace brevant
