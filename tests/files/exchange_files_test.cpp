// Exchange files: what an export writes, what an import stores, and the files it refuses.
#include "files/exchange_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../store/store_test_util.h"
#include "common/test_support.h"
#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::RawDb;
using test::StoreOnDisk;
using test::TempDir;

// Builds a key assignment whose layout fields follow from keyvalue: Key(4, ...) gets
// layoutkeyvalue 1004 and layoutkeydesc "L4". macro2value and macro3value are fixed at 3 and -4,
// so a negative value has to survive every round trip. key_id and profile stay at their defaults
// for the caller to set.
KeyAssignment Key(int keyvalue, int layer, int type, int value, std::u16string desc) {
    KeyAssignment k;
    k.keyvalue = keyvalue;
    k.fnlayer = layer;
    k.layoutkeyvalue = keyvalue + 1000;
    k.layoutkeydesc = u"L" + Utf8ToUtf16(std::to_string(keyvalue));
    k.macrotype = type;
    k.macrovalue = value;
    k.macro2value = 3;
    k.macro3value = -4;
    k.macrodesc = std::move(desc);
    return k;
}

// The fields an exchange file carries.
void ExpectSameKeys(std::vector<KeyAssignment> a, std::vector<KeyAssignment> b) {
    // Both vectors are taken by value so the ids that a file does not carry can be zeroed in the
    // copies. Keys are compared by position, so the two lists must come back in the same order;
    // the size assert keeps b[i] in range.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i].key_id = b[i].key_id = 0;
        a[i].profile = b[i].profile = 0;
        EXPECT_EQ(a[i], b[i]) << "key " << a[i].keyvalue;
    }
}

// Counts a table's rows with a separate raw query on the store's file, apart from the store
// object. The table name is pasted into the SQL, so only the fixed names used here belong in it.
int Rows(const StoreOnDisk& s, const std::string& table) {
    return RawDb(s.path()).Int("SELECT count(*) FROM " + table);
}

// Returns the path of the last entry the folder listing yields, or an empty string for an empty
// folder. With exactly one entry that is the only file, which is how the export test proves no
// second file appeared.
std::string OnlyFileIn(const std::string& folder) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found = e.path().string();
    return found;
}

TEST(ExchangeFiles, ProfileTravelsWithBothLayersAndEscapedText) {
    StoreOnDisk s;
    // value_or(0) turns a failed write into 0, which the next assert rejects.
    const int profile = s.store.WriteNewProfile({0, u"Games & more", u"", 2}).value_or(0);
    ASSERT_GT(profile, 0);
    // A macro assignment keeps its macro id as written; "&" and quotes survive the file.
    const std::vector<KeyAssignment> base = {Key(4, 0, 2, 5, u"A & B"),
                                             Key(30, 0, 3, 7, u"say \"hi\" <now>")};
    // The Fn-layer key is written on layer 1 and the others on layer 0; each layer is later read
    // back and compared on its own.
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
    // The file name comes from the shown name, not the stored one: "/" becomes "_", then "-" and
    // the tick are added, so tick -1234 yields "Shown_name--1234.xml".
    auto path =
        ExportItem(s.store, ExchangeKind::kProfile, profile, u"Shown/name", out.path(), -1234);
    ASSERT_TRUE(path) << path.reason();
    EXPECT_EQ(*path, out / "Shown_name--1234.xml");
    const std::string text = test::ReadFileOrEmpty(*path);
    // rfind with position 0 is a starts-with check: the declaration, CRLF line ends and the
    // <profile> root open the file.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile>\r\n", 0), 0u)
        << text;
    // The stored name, not the shown one; the base layer's items before the Fn layer's.
    EXPECT_NE(text.find("<profileinfo name=\"Games &amp; more\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("macro_desc=\"A &amp; B\""), std::string::npos);
    // Key 30 is on the base layer and key 5 on the Fn layer, so 30 appearing first shows items are
    // ordered by layer and not by key value.
    EXPECT_LT(text.find("key_value=\"30\""), text.find("key_value=\"5\""));

    // The import adds a new profile rather than overwriting the exported one, so the source and
    // the copy can be compared side by side.
    auto imported = ImportFile(s.store, ExchangeKind::kProfile, *path, kConfigProfile);
    ASSERT_TRUE(imported) << imported.reason();
    EXPECT_NE(imported->id, profile);
    EXPECT_EQ(imported->name, u"Games & more");
    ExpectSameKeys(*s.store.ReadKeys(imported->id, 0), *s.store.ReadKeys(profile, 0));
    // The Fn layer is compared with the literal list directly, because ExpectSameKeys zeroes
    // key_id and profile on both sides.
    ExpectSameKeys(*s.store.ReadKeys(imported->id, 1), fn);
}

TEST(ExchangeFiles, LightsModesAndMacrosComeBackAsTheyWere) {
    StoreOnDisk s;
    TempDir out;
    // A custom light with its speed and per-key effects.
    const int light = *s.store.WriteNewCustomLight(kConfigProfile, u"Wave");
    ASSERT_TRUE(s.store.WriteCustomLightSpeed(light, 7));
    ASSERT_TRUE(s.store.WriteCustomRgbs(
        {{0, light, 4, 0x0000FF, 3, 1, 2}, {0, light, 5, 0x00FF00, 1, 1, 0}}));
    // A light mode with its brightness.
    const int mode = *s.store.WriteNewCustomLightMode(kConfigProfile, u"Keys");
    ASSERT_TRUE(s.store.WriteCustomLightModeBrightness(mode, 3));
    ASSERT_TRUE(s.store.ReplaceCustomModeRgbs(
        mode, {{0, mode, 4, 0x123456, 1, 1, 0}, {0, mode, 44, 0x654321, 1, 1, 1}}));
    // A macro with its playback and steps.
    const int macro = *s.store.WriteNewMacro({0, u"Combo", 3, 2, 40});
    ASSERT_TRUE(s.store.ReplaceMacroSteps(
        macro,
        {{0, macro, 1, 0, 4, u"A"}, {0, macro, 3, 1, 25, u"25 ms"}, {0, macro, 2, 2, 4, u"A"}}));

    const struct {
        ExchangeKind kind;
        int id;
        std::u16string shown;
    } cases[] = {{ExchangeKind::kCustomLight, light, u"Wave"},
                 {ExchangeKind::kLightMode, mode, u"Keys"},
                 {ExchangeKind::kMacro, macro, u"Combo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ExchangeKindNoun(c.kind));
        // Each item is read through ReadExchangeItem before export and again after import, so both
        // sides are compared in the same form that an exchange file is built from.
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
        // Each exported file is removed once it has been imported.
        std::filesystem::remove(*path);
    }
}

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
                                      "lightmode=\"2\" rgbvalue=\"-1\"/></keyinfo>"
                                      "</customlight>");
    // A light mode file whose single item has type 3 and no lightmode attribute.
    test::WriteFile(in / "m.xml", head +
                                      "<customlightmode><lightinfo name=\"M\" brightness=\"4\"/>"
                                      "<keyinfo><item keycode=\"4\" rgbvalue=\"9\" "
                                      "type=\"3\"/></keyinfo></customlightmode>");
    // The step indices 9 and 1 run against file order; the checks below show file order wins.
    test::WriteFile(in / "k.xml",
                    head +
                        "<macro><macroinfo name=\"K\" times=\"2\" type=\"1\" delaytime=\"5\"/>"
                        "<macroitems><item index=\"9\" desc=\"second\" type=\"1\" value=\"5\"/>"
                        "<item index=\"1\" desc=\"first\" type=\"2\" value=\"5\"/>"
                        "</macroitems></macro>");
    // Neither key item has a usable function: the first has macro_value 0 and the second has
    // key_value 0 with no macro_type.
    test::WriteFile(in / "p.xml", head +
                                      "<profile><profileinfo name=\"P\"/><keyitems>"
                                      "<item key_value=\"4\" macro_type=\"2\" "
                                      "macro_value=\"0\"/><item key_value=\"0\" "
                                      "macro_value=\"5\"/></keyitems></profile>");

    auto light = ImportFile(s.store, ExchangeKind::kCustomLight, in / "l.xml", kConfigProfile);
    ASSERT_TRUE(light) << light.reason();
    // The speed text " 12x", with a leading space and a trailing letter, still reads as 12.
    EXPECT_EQ(s.store.ReadCustomLightSpeed(light->id)->value_or(0), 12);
    const auto rgbs = *s.store.ReadCustomRgbs(light->id);
    // The keycode-4 item with lightmode 0 is dropped; the keycode-5 item keeps light mode 2 and
    // rgbvalue -1 unchanged.
    ASSERT_EQ(rgbs.size(), 1u);
    EXPECT_EQ(rgbs[0].keycode, 5);
    EXPECT_EQ(rgbs[0].light_mode, 2);
    EXPECT_EQ(rgbs[0].rgbvalue, -1);

    auto mode = ImportFile(s.store, ExchangeKind::kLightMode, in / "m.xml", kConfigProfile);
    ASSERT_TRUE(mode) << mode.reason();
    EXPECT_EQ(s.store.ReadCustomLightModeBrightness(mode->id)->value_or(0), 4);
    const auto modeRgbs = *s.store.ReadCustomModeRgbs(mode->id);
    ASSERT_EQ(modeRgbs.size(), 1u);
    // The file gives no light mode, yet the stored item has light mode 1, while its type 3 is kept
    // as light_type.
    EXPECT_EQ(modeRgbs[0].light_mode, 1);
    EXPECT_EQ(modeRgbs[0].light_type, 3);

    auto macro = ImportFile(s.store, ExchangeKind::kMacro, in / "k.xml", kConfigProfile);
    ASSERT_TRUE(macro) << macro.reason();
    const auto steps = *s.store.ReadMacroSteps(macro->id);
    // Steps are stored in file order and renumbered 0 and 1, so "second" (index 9 in the file)
    // comes first.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].desc, u"second");
    EXPECT_EQ(steps[0].record_index, 0);
    EXPECT_EQ(steps[1].desc, u"first");
    EXPECT_EQ(steps[1].record_index, 1);
    EXPECT_EQ((*s.store.ReadMacro(macro->id))->delay_time, 5);

    auto profile = ImportFile(s.store, ExchangeKind::kProfile, in / "p.xml", kConfigProfile);
    ASSERT_TRUE(profile) << profile.reason();
    // The import still succeeds and creates the profile, but with an empty base layer.
    EXPECT_TRUE(s.store.ReadKeys(profile->id, 0)->empty());
}

TEST(ExchangeFiles, DamagedForeignOrMissingFilesAddNothingAndSayWhy) {
    StoreOnDisk s;
    TempDir in;
    // A complete profile file; the cases below damage it or read it as the wrong kind.
    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile>\r\n<profileinfo name=\"P\"/>\r\n"
        "<keyitems>\r\n<item key_value=\"4\" macro_type=\"2\" macro_value=\"5\"/>\r\n"
        "</keyitems>\r\n</profile>";
    // Each case names the file it writes, the kind the import asks for and a piece of the expected
    // reason. "cut off" drops the last 20 bytes, "not xml" is binary, "another kind" reads a
    // profile as a macro, and "missing" writes no file at all.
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
    // Row counts taken before the imports; after all five refusals none of the three tables may
    // have grown.
    const int profilesBefore = Rows(s, "t_keyprofile");
    const int keysBefore = Rows(s, "t_key_data");
    const int macrosBefore = Rows(s, "t_macro_data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = in / (std::string(c.name) + ".xml");
        // An empty bytes field writes nothing, so the "missing" path does not exist when it is
        // imported.
        if (!c.bytes.empty()) test::WriteFile(path, c.bytes);
        auto imported = ImportFile(s.store, c.kind, path, kConfigProfile);
        ASSERT_FALSE(imported);
        EXPECT_NE(imported.reason().find(c.says), std::string::npos) << imported.reason();
    }
    EXPECT_EQ(Rows(s, "t_keyprofile"), profilesBefore);
    EXPECT_EQ(Rows(s, "t_macro_data"), macrosBefore);
    EXPECT_EQ(Rows(s, "t_key_data"), keysBefore);
}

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
    // Key 4 is inserted before key 99 is refused; the row counts below show that both the profile
    // row and key 4 are gone again, so the import is all or nothing. The reason passes on the
    // database's "refused" message.
    EXPECT_FALSE(profile);
    EXPECT_NE(profile.reason().find("refused"), std::string::npos) << profile.reason();
    auto macro = ImportFile(s.store, ExchangeKind::kMacro, in / "m.xml", kConfigProfile);
    EXPECT_FALSE(macro);
    EXPECT_EQ(Rows(s, "t_keyprofile"), profilesBefore);
    EXPECT_EQ(Rows(s, "t_key_data"), keysBefore);
    // A fresh store holds no macros, so any leftover macro row or step from the refused import
    // would show here.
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
    // Mode 0444 leaves the file read-only, so opening it for writing fails.
    ASSERT_EQ(::chmod(taken.c_str(), 0444), 0);
    auto refused = ExportItem(s.store, ExchangeKind::kMacro, macro, u"M", out.path(), 7);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.reason().find("cannot write"), std::string::npos) << refused.reason();
    // The failed export leaves the old file's bytes in place.
    EXPECT_EQ(test::ReadFileOrEmpty(taken), "old contents");
    // The target folder does not exist, so the export fails.
    EXPECT_FALSE(ExportItem(s.store, ExchangeKind::kMacro, macro, u"M", out / "none/", 7));
    // Nothing selected that exists.
    auto missing = ExportItem(s.store, ExchangeKind::kMacro, macro + 1, u"M", out.path(), 8);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.code(), ErrorCode::kNotFound);
    EXPECT_EQ(OnlyFileIn(out.path()), taken);
}

// Path separators, the characters : * ? " < > | and a tab each become "_"; non-ASCII text is kept
// as UTF-8.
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
    };
    for (const auto& c : cases) EXPECT_EQ(ExchangeFileName(c.shown, c.tick), c.expected);
    // A long name is cut to fit, never inside a character.
    const std::string longName = ExchangeFileName(std::u16string(200, u'配'), -2147483647 - 1);
    EXPECT_LE(longName.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(longName));
    // "-" plus "-2147483648" plus ".xml" is 1 + 11 + 4 = 16 characters, so the cut shortens the
    // name and keeps the tick and the extension whole.
    EXPECT_EQ(longName.substr(longName.size() - 16), "--2147483648.xml");
}

}  // namespace
}  // namespace brevant
