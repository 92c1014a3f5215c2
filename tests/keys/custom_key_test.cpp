// The key assignment dialog's rules: what the boxes capture from key presses and releases, and
// what Apply stores for each kind.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "keys/custom_key.h"
#include "protocol/key_function_kind.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// The tests expect these same numbers back from modifier_code and combination_code, and the
// key-box text shows 163 as "RCtrl", so the left and right Ctrl are told apart by number alone.
constexpr uint32_t kCtrl = 162, kShift = 160, kRCtrl = 163;

// The second argument of KeyEventFromVirtualKey marks a release; Down and Up differ only there.
RawInputEvent Down(uint32_t vk) {
    return KeyEventFromVirtualKey(vk, false);
}
RawInputEvent Up(uint32_t vk) {
    return KeyEventFromVirtualKey(vk, true);
}

// Each row is one event sequence with the text, modifier and key it must leave; 0 means that part
// was not captured.
TEST(KeyCapture, KeyBoxTakesAKeyWithOneModifier) {
    const struct {
        const char* rule;
        std::vector<RawInputEvent> events;
        std::u16string text;
        int modifier;
        int key;
    } rows[] = {
        {"Ctrl, C, C up, Ctrl up",
         {Down(kCtrl), Down('C'), Up('C'), Up(kCtrl)},
         u"Ctrl + C",
         162,
         'C'},
        {"Ctrl up before C up",
         {Down(kCtrl), Down('C'), Up(kCtrl), Up('C')},
         u"Ctrl + C",
         162,
         'C'},
        {"a lone Shift stays", {Down(kShift), Up(kShift)}, u"Shift", 160, 0},
        {"after a complete combination D starts anew",
         {Down(kCtrl), Down('C'), Up('C'), Up(kCtrl), Down('D')},
         u"D",
         0,
         'D'},
        {"D pressed while C is held replaces it",
         {Down(kCtrl), Down('C'), Down('D')},
         u"Ctrl + D",
         162,
         'D'},
        {"the last modifier pressed counts",
         {Down(kCtrl), Down(kShift), Down('A')},
         u"Shift + A",
         160,
         'A'},
        {"right Ctrl keeps its side", {Down(kRCtrl), Down(0x70)}, u"RCtrl + F1", 163, 0x70},
        {"keys the keyboard cannot play are left out", {Down(kCtrl), Down(0xAD)}, u"Ctrl", 162, 0},
    };
    // Each row gets a fresh KeyCapture so nothing held from an earlier row carries over.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        KeyCapture capture;
        // EnterKeyBox is needed first: after Leave, OnKey returns false and records nothing.
        capture.EnterKeyBox();
        for (const auto& e : row.events) capture.OnKey(e);
        EXPECT_EQ(capture.KeyBoxText(), row.text);
        EXPECT_EQ(capture.modifier_code(), row.modifier);
        EXPECT_EQ(capture.key_code(), row.key);
    }
}

// Windows keys go through OnWindowsKey rather than OnKey but still act as modifiers; once E is
// released the combination is complete, so the right Windows key starts a new capture instead of
// adding to it.
TEST(KeyCapture, WindowsKeysAreModifiersAndLeavingStopsCapture) {
    KeyCapture capture;
    capture.EnterKeyBox();
    EXPECT_TRUE(capture.OnWindowsKey(kVkLeftWindows));
    capture.OnKey(Down('E'));
    EXPECT_EQ(capture.KeyBoxText(), u"Windows + E");
    capture.OnKey(Up('E'));
    EXPECT_TRUE(capture.OnWindowsKey(kVkRightWindows));  // a new capture
    EXPECT_EQ(capture.KeyBoxText(), u"RWindows");
    capture.Leave();
    EXPECT_FALSE(capture.OnKey(Down('X')));
    EXPECT_EQ(capture.KeyBoxText(), u"RWindows");
    capture.EnterKeyBox();
    // Leave keeps the last text; only entering the box again empties it.
    EXPECT_EQ(capture.KeyBoxText(), u"");
}

// Unlike the key box, a combination box keeps releases too, and each box holds only its own last
// key.
TEST(KeyCapture, CombinationBoxesTakeTheirLastKey) {
    KeyCapture capture;
    capture.EnterCombinationBox(0);
    capture.OnKey(Down(kCtrl));
    capture.OnKey(Up(kCtrl));  // releases count in a combination box
    capture.EnterCombinationBox(1);
    capture.OnKey(Down(kShift));
    capture.EnterCombinationBox(2);
    capture.OnKey(Down('Z'));
    EXPECT_EQ(capture.CombinationText(0), u"Ctrl");
    EXPECT_EQ(capture.CombinationText(1), u"Shift");
    EXPECT_EQ(capture.CombinationText(2), u"Z");
    EXPECT_EQ(capture.combination_code(0), 162);
    // target() is the box index added to kCaptureCombination1, so box 2 gives kCaptureCombination1
    // + 2.
    EXPECT_EQ(capture.target(), kCaptureCombination1 + 2);
    // Entering a box again empties only that box.
    capture.EnterCombinationBox(1);
    EXPECT_EQ(capture.combination_code(1), 0);
    EXPECT_EQ(capture.combination_code(0), 162);
}

// The count is read from the leading digits and clamped to 1..255: "12x" gives 12, "300" gives
// 255, and "0", "-4", "x" or empty give 1.
TEST(CustomKey, RepeatCount) {
    const struct {
        std::u16string text;
        int count;
    } rows[] = {{u"300", 255}, {u"255", 255}, {u"0", 1}, {u"", 1},
                {u"-4", 1},    {u"12x", 12},  {u"x", 1}};
    for (const auto& row : rows)
        EXPECT_EQ(RepeatCountOf(row.text), row.count)
            << std::string(row.text.begin(), row.text.end());
}

// A fresh store in a temporary directory per use, with one macro "Combo" that must get id 1, so a
// form with list_data 1 names it and list_data 9 names nothing.
struct ApplyRig {
    test::TempDir dir;
    ConfigStore store;
    KeyAssignment key;
    ApplyRig() {
        store.OpenPath(dir / "k.db");
        EXPECT_EQ(store.WriteNewMacro({0, u"Combo", 1, 1, 0}).value_or(0), 1);
        key.profile = 4;
        key.keyvalue = 0x3A;  // F1
        key.fnlayer = 0;
    }
    // Reads the rig's key (profile 4, layer 0, value 0x3A); a failed read is flagged by the EXPECT
    // and then returns nullopt like a missing row.
    std::optional<KeyAssignment> Stored() {
        const auto read = store.ReadKey(4, 0, 0x3A);
        EXPECT_TRUE(read.ok()) << read.reason();
        return read.value_or(std::nullopt);
    }
    // The text row of a key's action; nullopt without one.
    std::optional<KeyOtherData> OtherData(int macro_value) {
        const auto read = store.ReadKeyOtherData(macro_value);
        EXPECT_TRUE(read.ok()) << read.reason();
        return read.value_or(std::nullopt);
    }
};

TEST(CustomKey, ApplyStoresWhatTheFormAndCaptureHold) {
    // Builds a key-box capture from a sequence of presses and releases.
    const auto captured = [](std::vector<RawInputEvent> events) {
        KeyCapture c;
        c.EnterKeyBox();
        for (const auto& e : events) c.OnKey(e);
        return c;
    };
    // Puts keys[i] into combination box i, one press each, so three keys fill boxes 0 to 2.
    const auto combination = [](std::vector<uint32_t> keys) {
        KeyCapture c;
        for (size_t i = 0; i < keys.size(); ++i) {
            c.EnterCombinationBox(static_cast<int>(i));
            c.OnKey(Down(keys[i]));
        }
        return c;
    };
    // The description stored comes from box_text for keyboard keys, from list_text for list kinds,
    // and from the capture for combinations.
    CustomKeyForm keyForm;
    keyForm.kind = 2;
    keyForm.box_text = u"Ctrl + C";
    CustomKeyForm shiftForm = keyForm;
    shiftForm.box_text = u"Shift";
    CustomKeyForm macro;
    macro.kind = 3;
    macro.list_chosen = true;
    macro.list_data = 1;
    macro.list_text = u"Combo";
    macro.play_mode = 1;
    // With play_mode 1 this count is clamped and stored as the third value; with play_mode 0 none
    // is stored.
    macro.repeat_count = u"300";
    CustomKeyForm macroOnce = macro;
    macroOnce.play_mode = 0;
    CustomKeyForm media;
    media.kind = 6;
    media.list_chosen = true;
    media.list_data = 5;
    media.list_text = u"Volume up";
    CustomKeyForm combo;
    combo.kind = 13;

    // mv, mv2 and mv3 are the expected macrovalue, macro2value and macro3value; e.g. Ctrl then C
    // stores 6 with 224 as the second value, and a lone Shift stores 225 as the first.
    const struct {
        const char* rule;
        CustomKeyForm form;
        KeyCapture capture;
        bool stored;  // a row for the key afterwards
        int mv, mv2, mv3;
        std::u16string desc;
    } rows[] = {
        {"Ctrl then C stores C with Ctrl", keyForm,
         captured({Down(kCtrl), Down('C'), Up('C'), Up(kCtrl)}), true, 6, 224, 0, u"Ctrl + C"},
        {"a lone left Shift is the key itself", shiftForm, captured({Down(kShift), Up(kShift)}),
         true, 225, 0, 0, u"Shift"},
        {"a keyboard key with nothing captured removes the row", keyForm, captured({}), false, 0, 0,
         0, u""},
        {"a macro repeated 300 times stores 255", macro, KeyCapture(), true, 1, 1, 255, u"Combo"},
        {"other play modes take no count", macroOnce, KeyCapture(), true, 1, 0, 0, u"Combo"},
        {"a media function", media, KeyCapture(), true, 5, 0, 0, u"Volume up"},
        {"three keys", combo, combination({kCtrl, kShift, 'Z'}), true, 224, 225, 29,
         u"Ctrl + Shift + Z"},
        {"two keys", combo, combination({kCtrl, 'Z'}), true, 224, 29, 0, u"Ctrl + Z"},
        {"a combination without input removes the row", combo, KeyCapture(), false, 0, 0, 0, u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // A fresh rig per row, so one row's stored key cannot satisfy another's checks.
        ApplyRig rig;
        // The key had a function before: the rows that remove it must remove it.
        KeyAssignment before = rig.key;
        before.macrotype = 1;
        before.macrovalue = 1;
        // Writing a function first lets the rows with stored false prove that Apply deleted the
        // row rather than never wrote one.
        ASSERT_GT(rig.store.WriteKey(before).value_or(0), 0);
        const auto applied = ApplyCustomKey(rig.store, rig.key, row.form, row.capture);
        ASSERT_TRUE(applied) << applied.status().reason();
        // The inner bool is true on every row here, the removing ones included; only an empty text
        // kind returns false.
        EXPECT_TRUE(*applied);
        const auto stored = rig.Stored();
        ASSERT_EQ(stored.has_value(), row.stored);
        if (!stored) continue;
        // For every stored row the stored kind is the form's kind unchanged.
        EXPECT_EQ(stored->macrotype, row.form.kind);
        EXPECT_EQ(stored->macrovalue, row.mv);
        EXPECT_EQ(stored->macro2value, row.mv2);
        EXPECT_EQ(stored->macro3value, row.mv3);
        EXPECT_EQ(stored->macrodesc, row.desc);
    }
    // Checked as every change of a key is: a macro that is not there is refused, nothing stored.
    ApplyRig rig;
    CustomKeyForm gone = macro;
    gone.list_data = 9;
    const auto refused = ApplyCustomKey(rig.store, rig.key, gone, KeyCapture());
    EXPECT_TRUE(refused.status().Is(ErrorCode::kNotFound)) << refused.status().reason();
    EXPECT_FALSE(rig.Stored().has_value());
}

// Kinds that carry text keep a second row, found through the key's macrovalue, holding the shown
// text, the parameter and the kind.
TEST(CustomKey, ActionKindsKeepTheirTextAndRefuseAnEmptyOne) {
    ApplyRig rig;
    CustomKeyForm form;
    form.kind = ToInt(KeyFunctionKind::kOpenWebsite);
    // An empty address stores nothing and leaves the dialog open.
    auto applied = ApplyCustomKey(rig.store, rig.key, form, KeyCapture());
    ASSERT_TRUE(applied);
    EXPECT_FALSE(*applied);
    EXPECT_FALSE(rig.Stored());

    // A program: the file name shown, the full path kept, kind 8.
    form.kind = ToInt(KeyFunctionKind::kRunApplication);
    form.box_text = u"tool";
    form.application_path = u"/opt/bin/tool";
    applied = ApplyCustomKey(rig.store, rig.key, form, KeyCapture());
    ASSERT_TRUE(applied && *applied);
    auto stored = rig.Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->macrotype, 8);
    EXPECT_EQ(stored->macrodesc, u"tool");
    // The key's macrovalue is the id of its text row.
    auto other = rig.OtherData(stored->macrovalue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->desc, u"tool");
    EXPECT_EQ(other->param, u"/opt/bin/tool");
    EXPECT_EQ(other->type, 8);

    // Switching the profile keeps the profile's id as decimal text.
    form = CustomKeyForm();
    form.kind = ToInt(KeyFunctionKind::kSwitchProfile);
    form.list_chosen = true;
    form.list_data = 12;
    form.list_text = u"Games";
    applied = ApplyCustomKey(rig.store, rig.key, form, KeyCapture());
    ASSERT_TRUE(applied && *applied);
    other = rig.OtherData(rig.Stored()->macrovalue);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->desc, u"Games");
    EXPECT_EQ(other->param, u"12");
    // Switching the profile is stored as kind 11 both in the text row and through the form's kind.
    EXPECT_EQ(other->type, 11);

    // A store that cannot take the text row is an error, and the key keeps its function.
    ConfigStore closed;
    form.kind = ToInt(KeyFunctionKind::kTypeText);
    form.box_text = u"hello";
    EXPECT_FALSE(ApplyCustomKey(closed, rig.key, form, KeyCapture()));
}

}  // namespace
}  // namespace brevant
