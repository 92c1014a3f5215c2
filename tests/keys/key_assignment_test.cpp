/*
 * Tests how key assignments are checked and stored in a ConfigStore, and how key profiles are
 * chosen, deleted and named. StoreAssignment, AttachActionText and ValidateAssignment are
 * exercised directly. AssignKeyTest drives AssignKey, which checks a KeyRequest against the layout
 * and store, fills in a default description and writes the row. The helpers build and read keys of
 * profile 4, and writing a row with macrovalue 0 removes it, which ClearProfileKeys uses to reset
 * the profile between cases. The last test covers how stored default profile names show in another
 * interface language.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/test_support.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "protocol/key_function_kind.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Builds a profile 4 assignment. mv, mv2 and mv3 go into macrovalue, macro2value and macro3value;
// the validation rows use these as the key and a held modifier for kind 2, and as macro id, play
// mode and repeat count for kind 3.
KeyAssignment Assign(int key, int layer, int kind, int mv, int mv2 = 0, int mv3 = 0) {
    KeyAssignment a;
    a.profile = 4;
    a.keyvalue = key;
    a.fnlayer = layer;
    a.macrotype = kind;
    a.macrovalue = mv;
    a.macro2value = mv2;
    a.macro3value = mv3;
    return a;
}

// Removes every key row of a profile on both layers.
void ClearProfileKeys(ConfigStore& store, int profile) {
    // Reads each layer's rows into a copy first, then writes each row back with macrovalue 0,
    // which deletes it. A failed read or write aborts the calling test through
    // ASSERT_NO_FATAL_FAILURE.
    for (const int layer : {0, 1}) {
        const auto keys = store.ReadKeys(profile, layer);
        ASSERT_TRUE(keys.ok()) << keys.reason();
        for (KeyAssignment key : *keys) {
            key.macrovalue = 0;
            ASSERT_TRUE(store.WriteKey(key).ok());
        }
    }
}

// A key's row; nullopt without one (a failed read is a test failure).
std::optional<KeyAssignment> StoredKey(ConfigStore& store, int fnlayer, int keyvalue) {
    const auto read = store.ReadKey(4, fnlayer, keyvalue);
    EXPECT_TRUE(read.ok()) << read.reason();
    // A successful read holds an optional row, so value_or flattens both a missing row and a
    // failed read to nullopt.
    return read.value_or(std::nullopt);
}

// The text row of a key's action; nullopt without one.
std::optional<KeyOtherData> OtherData(ConfigStore& store, int macro_value) {
    const auto read = store.ReadKeyOtherData(macro_value);
    EXPECT_TRUE(read.ok()) << read.reason();
    return read.value_or(std::nullopt);
}

TEST(KeyAssignment, FnKeyActsOnBothLayers) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    for (const int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        ASSERT_NO_FATAL_FAILURE(ClearProfileKeys(store, 4));
        // Assigning value 175 to key 57 on either layer also writes the same function on the other
        // layer, found with OtherLayer.
        ASSERT_TRUE(StoreAssignment(store, Assign(57, layer, 2, 175)));
        const auto other = StoredKey(store, OtherLayer(layer), 57);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->macrovalue, 175);
    }
    // Another key value, or Fn as part of a combination, stays on its own layer.
    ASSERT_NO_FATAL_FAILURE(ClearProfileKeys(store, 4));
    // Here key 57 holds 4, and 175 appears only inside key 58's kind 13 combination, so neither
    // key is copied to layer 1.
    ASSERT_TRUE(StoreAssignment(store, Assign(57, 0, 2, 4)));
    ASSERT_TRUE(StoreAssignment(store, Assign(58, 0, 13, 175)));
    EXPECT_FALSE(StoredKey(store, 1, 57));
    EXPECT_FALSE(StoredKey(store, 1, 58));

    // macrovalue 0 removes the key's row and is no error.
    const auto removed = StoreAssignment(store, Assign(57, 0, 0, 0));
    ASSERT_TRUE(removed);
    // A removal succeeds with the value 0 rather than a row id.
    EXPECT_EQ(*removed, 0);
    EXPECT_FALSE(StoredKey(store, 0, 57));

    // A closed store is an error, not silence.
    ConfigStore closed;
    EXPECT_FALSE(StoreAssignment(closed, Assign(57, 0, 2, 4)));
}

TEST(KeyAssignment, ActionTextRow) {
    test::TempDir dir;
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(dir / "k.db"));
    // AttachActionText writes the text as a row of the assignment's kind and returns the
    // assignment with that row's id in macrovalue. An empty text, or a kind 2 key, is refused.
    const auto a = AttachActionText(store, Assign(4, 0, 9, 0), u"example.com", u"");
    ASSERT_TRUE(a);
    const auto other = OtherData(store, a->macrovalue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->desc, u"example.com");
    EXPECT_EQ(other->type, 9);
    EXPECT_FALSE(AttachActionText(store, Assign(4, 0, 9, 0), u"", u""));
    EXPECT_FALSE(AttachActionText(store, Assign(4, 0, 2, 0), u"x", u""));
}

TEST(KeyAssignment, Validation) {
    // The macro list holds only id 12, so kind 3 with 13 is a missing macro.
    const std::vector<MacroInfo> macros = {{12, u"m"}};
    // Per these rows, only layers 0 and 1 are valid and a key value is required. A kind 2 key's
    // second value must be a modifier such as 224. A repeat count needs play mode 1 and stays
    // within 255. Mouse values go up to 8 and extended ones up to 517. A shortcut of 0, an action
    // with no text row, and kind 4 are rejected.
    const struct {
        const char* rule;
        KeyAssignment a;
        bool ok;
    } rows[] = {
        {"a key with a modifier", Assign(4, 0, 2, 6, 224), true},
        {"a key held with a non-modifier", Assign(4, 0, 2, 6, 5), false},
        {"no key", Assign(0, 0, 2, 6), false},
        {"layer 2", Assign(4, 2, 2, 6), false},
        {"macro played 3 times", Assign(4, 0, 3, 12, 1, 3), true},
        {"macro repeat above 255", Assign(4, 0, 3, 12, 1, 256), false},
        {"missing macro", Assign(4, 0, 3, 13), false},
        {"repeat count without play mode 1", Assign(4, 0, 3, 12, 0, 2), false},
        {"mouse 8", Assign(4, 0, 5, 8), true},
        {"mouse 9", Assign(4, 0, 5, 9), false},
        {"media 7", Assign(4, 0, 6, 7), true},
        {"shortcut 0", Assign(4, 0, 7, 0), false},
        {"extended 517", Assign(4, 0, 12, 517), true},
        {"extended 518", Assign(4, 0, 12, 518), false},
        {"action without a text row", Assign(4, 0, 10, 0), false},
        {"combination", Assign(4, 0, 13, 224, 6), true},
        {"kind 4", Assign(4, 0, 4, 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const Status status = ValidateAssignment(row.a, macros);
        EXPECT_EQ(status.ok(), row.ok) << status.reason();
    }
}

// A store with one macro and the layout's Fn key excluded from the Fn layer.
class AssignKeyTest : public ::testing::Test {
  protected:
    // Declared before store, so the directory is destroyed only after the store.
    test::TempDir dir;
    ConfigStore store;
    KeyboardLayout layout;
    // Id of the Combo macro written in SetUp; it stays 0 until then.
    int macro = 0;
    // Interface texts: only the mouse's left button has one here.
    TextLookup texts = [](int number) { return number == 170 ? u"Left click" : u""; };

    void SetUp() override {
        ASSERT_TRUE(store.OpenPath(dir / "k.db"));
        // The macro id comes from the store at run time, so the loop patches it into kind 3
        // requests that carry value 0.
        macro = store.WriteNewMacro({0, u"Combo", 1, 1, 0}).value_or(0);
        ASSERT_GT(macro, 0);
        // Excluding kFnKeyUsage from the Fn layer is what makes a function for that key on layer 1
        // invalid.
        layout.fn_exclusion.insert(kFnKeyUsage);
    }
    // Builds a profile 4 request; leaving value unset lets the cases see what AssignKey fills in,
    // such as 1 for a disabled key.
    KeyRequest Request(int key, int kind, std::optional<int> value = std::nullopt,
                       int layer = 0) const {
        KeyRequest r;
        r.profile = 4;
        r.fnlayer = layer;
        r.keyvalue = key;
        r.kind = kind;
        r.value = value;
        return r;
    }
    std::optional<KeyAssignment> Stored(int key, int layer = 0) {
        const auto row = store.ReadKey(4, layer, key);
        // Unlike StoredKey, this helper treats a failed read as no row.
        return row ? *row : std::nullopt;
    }
};

TEST_F(AssignKeyTest, RequestsAreCheckedAndGetTheirDefaultText) {
    KeyRequest ctrlB = Request(4, 2, 5);
    ctrlB.value2 = 224;
    KeyRequest named = Request(4, 6, 5);
    named.desc = u"Louder";
    KeyRequest played = Request(4, 3, 0);
    played.value2 = 1;
    played.value3 = 3;
    // A row whose error is not kFailed must fail with that code and leave no row; an expected
    // macrovalue of -1 is compared with the fixture's macro id.
    const struct {
        const char* rule;
        KeyRequest request;
        ErrorCode error;  // kFailed here means: no error expected
        int macrovalue;
        const char16_t* desc;
    } rows[] = {
        {"the Fn key cannot take a function on the Fn layer", Request(kFnKeyUsage, 2, 4, 1),
         ErrorCode::kInvalidArgument, 0, nullptr},
        {"on the base layer it can", Request(kFnKeyUsage, 2, 4, 0), ErrorCode::kFailed, 4, u"A"},
        {"a disabled key is 1 without being told", Request(4, 1), ErrorCode::kFailed, 1,
         u"disable"},
        {"a disabled key with value 1", Request(4, 1, 1), ErrorCode::kFailed, 1, u"disable"},
        {"a disabled key with value 0 would remove the row", Request(4, 1, 0),
         ErrorCode::kInvalidArgument, 0, nullptr},
        {"a keyboard key needs its value", Request(4, 2), ErrorCode::kInvalidArgument, 0, nullptr},
        {"a key with a modifier shows both", ctrlB, ErrorCode::kFailed, 5, u"CTRL + B"},
        {"a mouse function in the interface language", Request(4, 5, 1), ErrorCode::kFailed, 1,
         u"Left click"},
        {"without a text the plain description", Request(4, 5, 2), ErrorCode::kFailed, 2,
         u"middle button"},
        {"a given text wins", named, ErrorCode::kFailed, 5, u"Louder"},
        {"a macro shows its name", played, ErrorCode::kFailed, -1, u"Combo"},
        {"a macro that does not exist", Request(4, 3, 999), ErrorCode::kNotFound, 0, nullptr},
        {"an address takes a text, not a value", Request(4, 9, 3), ErrorCode::kInvalidArgument, 0,
         nullptr},
        {"an address without a text", Request(4, 9), ErrorCode::kInvalidArgument, 0, nullptr},
        {"a profile switch to a profile that does not exist", Request(4, 11, 77),
         ErrorCode::kNotFound, 0, nullptr},
        {"the key must be a usage", Request(300, 2, 4), ErrorCode::kInvalidArgument, 0, nullptr},
    };
    // Rows are copied so that a kind 3 request can get the real macro id. The profile is cleared
    // first, so no row left by an earlier case can satisfy or spoil this one.
    for (auto row : rows) {
        SCOPED_TRACE(row.rule);
        ASSERT_NO_FATAL_FAILURE(ClearProfileKeys(store, 4));
        if (row.request.kind == 3 && row.request.value == 0) row.request.value = macro;
        // Per the rows, value 4 shows A, a disabled key shows disable and a modifier pair shows
        // CTRL + B. A mouse value shows the interface text when the lookup has one and its plain
        // name otherwise, and a macro shows its name. A given desc is kept.
        const auto a = AssignKey(store, layout, row.request, texts);
        if (row.error != ErrorCode::kFailed) {
            ASSERT_FALSE(a.ok());
            EXPECT_EQ(a.code(), row.error) << a.reason();
            EXPECT_FALSE(Stored(row.request.keyvalue, row.request.fnlayer).has_value());
            continue;
        }
        ASSERT_TRUE(a.ok()) << a.reason();
        const auto stored = Stored(row.request.keyvalue, row.request.fnlayer);
        ASSERT_TRUE(stored.has_value());
        // The returned assignment must equal the stored row exactly.
        EXPECT_EQ(*stored, *a);
        EXPECT_EQ(stored->macrovalue, row.macrovalue == -1 ? macro : row.macrovalue);
        EXPECT_EQ(stored->macrodesc, row.desc);
    }
}

TEST_F(AssignKeyTest, ComputerActionsKeepTheirTextInARowOfTheirOwn) {
    // A kind 8 request's desc is a path: the text row keeps it whole as param, while the key and
    // the row's desc show only its last component.
    KeyRequest program = Request(0x3A, 8);
    program.desc = u"/usr/bin/gnome-calculator";
    const auto a = AssignKey(store, layout, program, texts);
    ASSERT_TRUE(a.ok()) << a.reason();
    EXPECT_EQ(a->macrodesc, u"gnome-calculator");  // the tip shows the file name
    auto other = OtherData(store, a->macrovalue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->desc, u"gnome-calculator");
    EXPECT_EQ(other->param, u"/usr/bin/gnome-calculator");
    EXPECT_EQ(other->type, 8);

    // A switch to profile 4 keeps the number as text in param and uses the profile's name as the
    // description.
    const auto profile = AssignKey(store, layout, Request(0x3B, 11, 4), texts);
    ASSERT_TRUE(profile.ok()) << profile.reason();
    other = OtherData(store, profile->macrovalue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->param, u"4");
    EXPECT_EQ(profile->macrodesc, other->desc);  // the profile's name
}

TEST_F(AssignKeyTest, TheFnKeyIsStoredOnBothLayers) {
    // Kind 2 with value kFnKeyUsage on layer 0 is mirrored to layer 1 with the same value.
    const auto a = AssignKey(store, layout, Request(57, 2, kFnKeyUsage), texts);
    ASSERT_TRUE(a.ok()) << a.reason();
    ASSERT_TRUE(Stored(57, 1).has_value());
    EXPECT_EQ(Stored(57, 1)->macrovalue, kFnKeyUsage);
}

TEST_F(AssignKeyTest, RestoringAKeySaysWhatHappened) {
    ASSERT_TRUE(AssignKey(store, layout, Request(4, 2, 5), texts).ok());
    // RestoreKey reports whether a row was there: true the first time, false on the second call.
    // 0x104 is refused as an invalid argument.
    auto had = RestoreKey(store, 4, 0, 4);
    ASSERT_TRUE(had.ok()) << had.reason();
    EXPECT_TRUE(*had);
    EXPECT_FALSE(Stored(4).has_value());
    had = RestoreKey(store, 4, 0, 4);
    ASSERT_TRUE(had.ok());
    EXPECT_FALSE(*had);
    EXPECT_EQ(RestoreKey(store, 4, 0, 0x104).code(), ErrorCode::kInvalidArgument);

    // A store that takes no writes: the key keeps its function and the caller is told.
    ASSERT_TRUE(AssignKey(store, layout, Request(4, 2, 5), texts).ok());
    // query_only makes the connection refuse writes while reads still work, so both the removal
    // and a new assignment fail. It is switched back before the final read, which finds key 4
    // unchanged.
    ASSERT_EQ(store.connection().Execute("PRAGMA query_only = 1"), kSqliteOk);
    had = RestoreKey(store, 4, 0, 4);
    EXPECT_FALSE(had.ok());
    EXPECT_FALSE(AssignKey(store, layout, Request(5, 2, 6), texts).ok());
    ASSERT_EQ(store.connection().Execute("PRAGMA query_only = 0"), kSqliteOk);
    EXPECT_TRUE(Stored(4).has_value());
}

TEST_F(AssignKeyTest, AFailedReadIsAnErrorNotAKeyWithoutFunction) {
    // Thirty-six keys give t_key_data rows for CorruptTablePage to damage, and the store is closed
    // before the file is damaged.
    for (int key = 4; key < 40; ++key) {
        ASSERT_TRUE(AssignKey(store, layout, Request(key, 2, 5), texts).ok());
    }
    store.Close();
    ASSERT_TRUE(test::CorruptTablePage(dir / "k.db", "t_key_data"));
    ConfigStore damaged;
    // The damaged file still opens; only reading the table fails, and each read must report the
    // failure rather than return an empty profile.
    ASSERT_TRUE(damaged.OpenPath(dir / "k.db"));
    EXPECT_FALSE(damaged.ReadKeys(4, 0).ok());
    EXPECT_FALSE(damaged.ReadKey(4, 0, 4).ok());
    EXPECT_FALSE(RestoreKey(damaged, 4, 0, 4).ok());
}

TEST_F(AssignKeyTest, TheKeyProfileIsTheGivenOneOrTheFirstUserProfile) {
    // With no profile given, the first user profile, 4 here, is chosen. A given id must exist, so
    // 77 is not found, and once 4 is deleted no user profile is left to choose.
    EXPECT_EQ(*ChooseKeyProfile(store, std::nullopt), 4);
    EXPECT_EQ(*ChooseKeyProfile(store, 2), 2);
    EXPECT_EQ(ChooseKeyProfile(store, 77).code(), ErrorCode::kNotFound);
    ASSERT_TRUE(store.WriteProfileDeleted(4).ok());
    EXPECT_EQ(ChooseKeyProfile(store, std::nullopt).code(), ErrorCode::kNotFound);
}

TEST_F(AssignKeyTest, TheLastUserProfileIsNeverDeleted) {
    // Only user profiles can be deleted, and never the sole remaining one: after Second is added,
    // 4 can go, and then Second is the last and is refused.
    EXPECT_TRUE(DeleteKeyProfile(store, 2).Is(ErrorCode::kNotFound));  // a layout's profile
    EXPECT_TRUE(DeleteKeyProfile(store, 4).Is(ErrorCode::kInvalidArgument));
    ASSERT_EQ(store.ReadProfiles(kKeyProfileUser)->size(), 1u);
    const int second = *store.WriteNewProfile({0, u"Second", u"", kKeyProfileUser});
    ASSERT_TRUE(DeleteKeyProfile(store, 4));
    EXPECT_TRUE(DeleteKeyProfile(store, second).Is(ErrorCode::kInvalidArgument));
    ASSERT_EQ(store.ReadProfiles(kKeyProfileUser)->size(), 1u);
    EXPECT_EQ(store.ReadProfiles(kKeyProfileUser)->front().profile_id, second);
}

}  // namespace
}  // namespace brevant

#include "keys/profile_names.h"

namespace brevant {
namespace {

// Both functions take a stored name, a language code and local, the default name in that language.
// A stored default name of the other language comes back as local, with any trailing number kept;
// any other name is unchanged.
TEST(ProfileNames, DefaultNamesOfAnotherLanguageShowThisLanguagesName) {
    const std::u16string english = u"New Configuration";
    const std::u16string chinese = u"新配置方案";
    struct Case {
        const char* name;
        std::u16string stored;
        int language;
        NamedList list;
        std::u16string listed;     // filling the profile list
        std::u16string refreshed;  // after a language change
    };
    // Listing and refreshing differ only for lights: the default-profile name is renamed when
    // listed, but TranslatedDefaultName leaves it for kCustomLights. For 2052, New Configuration
    // Scheme 4 becomes the Chinese name plus 4, so the longer English form is matched before New
    // Configuration; otherwise Scheme would remain.
    const Case cases[] = {
        {"chinese scheme in English", u"新配置方案", 1033, NamedList::kProfiles, english, english},
        {"chinese scheme with number", u"新配置方案 2", 1033, NamedList::kProfiles, english + u" 2",
         english + u" 2"},
        {"chinese default profile", u"默认配置", 1033, NamedList::kProfiles, english, english},
        {"chinese default not for lights", u"默认配置 3", 1033, NamedList::kCustomLights,
         english + u" 3", u"默认配置 3"},
        {"english scheme in Chinese, longer first", u"New Configuration Scheme 4", 2052,
         NamedList::kMusicLayers, chinese + u" 4", chinese + u" 4"},
        {"english in traditional Chinese", u"New Configuration 5", 1028, NamedList::kProfiles,
         chinese + u" 5", chinese + u" 5"},
        {"exact english in 2052", u"New Configuration", 2052, NamedList::kProfiles, chinese, chinese},
        {"own name stays", u"Shooter", 1033, NamedList::kProfiles, u"Shooter", u"Shooter"},
        {"own language stays", u"New Configuration 2", 1033, NamedList::kProfiles,
         u"New Configuration 2", u"New Configuration 2"},
    };
    for (const Case& c : cases) {
        // 1033 takes the English default, and both 2052 and 1028 take the Chinese one.
        const std::u16string local = c.language == 1033 ? english : chinese;
        EXPECT_EQ(ProfileDisplayName(c.stored, c.language, local), c.listed) << c.name;
        EXPECT_EQ(TranslatedDefaultName(c.stored, c.language, local, c.list), c.refreshed)
            << c.name;
    }
}

}  // namespace
}  // namespace brevant
