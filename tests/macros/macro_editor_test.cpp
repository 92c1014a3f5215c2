// Editing a macro's steps: where inserted steps land, which press or release a delete takes with
// it, when a move is refused, what is saved, and the names macros are listed with.
#include <gtest/gtest.h>

#include <string>

#include "macros/macro_editor.h"

namespace brevant {
namespace {

MacroStep S(int type, int value) {
    MacroStep s;
    s.type = type;
    s.value = value;
    const std::string text = std::to_string(value);
    s.desc = std::u16string(text.begin(), text.end());
    return s;
}

// The list as type:value pairs, e.g. "2:65 1:10 3:65".
std::string Shown(const MacroStepList& list) {
    std::string out;
    for (int i = 0; i < list.size(); ++i) {
        out += (i ? " " : "") + std::to_string(list.at(i).type) + ":" +
               std::to_string(list.at(i).value);
    }
    return out;
}

MacroStepList Three() {
    MacroStepList list;
    list.Load({S(kStepKeyDown, 65), S(kStepDelay, 20), S(kStepKeyUp, 65)});
    return list;
}

TEST(MacroStepList, InsertedStepsLandWhereThePlaceSays) {
    const struct {
        const char* name;
        InsertPlace place;
        std::string shown;
    } cases[] = {
        {"nothing selected: at the end", {-1, false}, "2:65 1:20 3:65 2:66 1:10 3:66"},
        {"last selected, before: still at the end", {2, false}, "2:65 1:20 3:65 2:66 1:10 3:66"},
        {"last selected, after", {2, true}, "2:65 1:20 3:65 2:66 1:10 3:66"},
        {"first selected, after: positions 1 to 3", {0, true}, "2:65 2:66 1:10 3:66 1:20 3:65"},
        {"first selected, before", {0, false}, "2:66 1:10 3:66 2:65 1:20 3:65"},
    };
    for (const auto& c : cases) {
        MacroStepList list = Three();
        list.InsertKey(c.place, 66, u"B");
        EXPECT_EQ(Shown(list), c.shown) << c.name;
    }
    // The pool keeps deleted steps: the last list item is then not the last pool entry, and a
    // group goes before or after it like anywhere else.
    MacroStepList list = Three();
    ASSERT_TRUE(list.Delete(1));
    list.InsertMouse({1, false}, 1, u"left");
    EXPECT_EQ(Shown(list), "2:65 4:1 5:1 3:65");
    EXPECT_FALSE(list.InsertPause({0, true}, u""));
    ASSERT_TRUE(list.InsertPause({0, true}, u"250"));
    EXPECT_EQ(Shown(list), "2:65 1:250 4:1 5:1 3:65");
    // A mouse button into an empty macro.
    MacroStepList empty;
    EXPECT_EQ(empty.InsertMouse({-1, false}, 3, u"right"), 0);
    EXPECT_EQ(Shown(empty), "4:3 5:3");
}

TEST(MacroStepList, DeletingAPressOrReleaseTakesItsPartnerWithIt) {
    const struct {
        const char* name;
        std::vector<MacroStep> steps;
        int position;
        std::string shown;
        int selected;
    } cases[] = {
        {"a release whose key was pressed twice takes the first press",
         {S(2, 65), S(2, 65), S(1, 10), S(3, 65)},
         3,
         "2:65 1:10",
         2},
        {"a press takes the next release of its key",
         {S(2, 65), S(3, 66), S(3, 65), S(3, 65)},
         0,
         "3:66 3:65",
         -1},
        {"a pause goes alone", {S(2, 65), S(1, 10), S(3, 65)}, 1, "2:65 3:65", 0},
        {"a mouse release takes its press", {S(4, 1), S(1, 5), S(5, 1)}, 2, "1:5", 1},
        {"a press takes its release when it is the very next step",
         {S(2, 65), S(4, 1), S(5, 1), S(3, 65)},
         1,
         "2:65 3:65",
         0},
    };
    for (const auto& c : cases) {
        MacroStepList list;
        list.Load(c.steps);
        EXPECT_EQ(list.Delete(c.position), c.selected) << c.name;
        EXPECT_EQ(Shown(list), c.shown) << c.name;
    }
    MacroStepList unknown;
    unknown.Load({S(9, 1)});
    EXPECT_FALSE(unknown.Delete(0));
    EXPECT_EQ(unknown.size(), 1);
}

TEST(MacroStepList, MovesStopAtTheEndsAndKeepAPressBeforeItsRelease) {
    MacroStepList list = Three();
    EXPECT_FALSE(list.MoveUp(0));
    EXPECT_FALSE(list.MoveDown(2));
    EXPECT_TRUE(list.MoveDown(1));  // the pause passes the release
    EXPECT_EQ(Shown(list), "2:65 3:65 1:20");
    EXPECT_FALSE(list.MoveDown(0));  // a press never passes below its own key
    EXPECT_FALSE(list.MoveUp(1));    // nor a release above it
    EXPECT_TRUE(list.MoveUp(2));
    EXPECT_EQ(Shown(list), "2:65 1:20 3:65");
}

TEST(MacroStepList, SavingStoresTheListedStepsInListOrder) {
    MacroStepList list = Three();
    list.InsertPause({-1, false}, u"x");  // not a number: 0
    list.MoveUp(3);
    list.EditValue(0, u"77");
    const auto saved = list.ToSave(9);
    ASSERT_EQ(saved.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(saved[i].macro_id, 9);
        EXPECT_EQ(saved[i].record_index, i);
    }
    EXPECT_EQ(saved[0].value, 77);
    EXPECT_EQ(saved[0].desc, u"77");
    EXPECT_EQ(saved[2].type, kStepDelay);
    EXPECT_EQ(saved[2].value, 0);
    EXPECT_EQ(saved[3].type, kStepKeyUp);
}

TEST(MacroNames, DefaultNamesOfAnotherLanguageShowTheDefaultName) {
    const struct {
        std::u16string stored;
        int language;
        std::u16string shown;
    } cases[] = {
        {u"New Macro 3", 2052, u"DEFAULT 3"},
        {u"New Macro 3", 1028, u"DEFAULT 3"},
        {u"新建宏 2", 1033, u"DEFAULT 2"},
        {u"New Macro 3", 1033, u"New Macro 3"},
        {u"Mine", 2052, u"Mine"},
        {u"New Macro", 2052, u"DEFAULT "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacroDisplayName(c.stored, c.language, u"DEFAULT"), c.shown);
    }
}

}  // namespace
}  // namespace brevant
