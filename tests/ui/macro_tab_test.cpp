// The macro tab driven through the window as a user would, on the simulated keyboard: making a
// macro by hand and by recording, editing and saving it, and the keyboard's macro memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <thread>

#include "exchange/exchange_files.h"
#include "macros/recorder.h"
#include "platform/utf.h"
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/menu_wnd.h"
#include "tools/brevantctl_handlers.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

constexpr int kVkA = 65;
constexpr int kVkB = 66;
constexpr int kUsageA = 4;

MacroTab& Tab(KeyboardRig& rig) {
    return rig.page<MacroTab>(kTabMacros);
}

const MacroTab::Controls& C(KeyboardRig& rig) {
    return Tab(rig).controls();
}

RawInputEvent Key(int vk, bool up, const char16_t* name) {
    RawInputEvent e;
    e.kind = 2;
    e.up = up ? 1 : 0;
    e.value = vk;
    e.name = name;
    return e;
}

void Settle(KeyboardRig& rig) {
    rig.Drain();
    rig.window->SelectTab(rig.window->PositionOf(kTabMacros));
    rig.Drain();
}

// A new macro with one pause step of `ms` inserted by hand (not saved yet).
void NewMacroWithAPause(KeyboardRig& rig, const char16_t* ms) {
    KeyboardRig::Click(C(rig).new_macro);
    C(rig).insert_pause->SetCheck(true);
    KeyboardRig::Click(C(rig).insert_pause);
    C(rig).pause_box->SetEditText(ms);
    KeyboardRig::Click(C(rig).insert_step);
}

std::vector<int> StoredTypes(KeyboardRig& rig, int macro) {
    const auto steps = rig.store().ReadMacroSteps(macro);
    std::vector<int> types;
    for (const MacroStep& s : steps.value()) types.push_back(s.type);
    return types;
}

int FirstMacro(KeyboardRig& rig) {
    return rig.store().ReadMacros()->front().macro_id;
}

// One stored macro, "Two keys": A pressed, 20 ms, A released, B pressed and released.
void StoreTwoKeys(ConfigStore& s) {
    MacroInfo info{0, u"Two keys", 1, 1, 0};
    const int id = *s.WriteNewMacro(info);
    ASSERT_TRUE(s.ReplaceMacroSteps(id, {{0, id, 2, 0, kVkA, u"A"},
                                         {0, id, 1, 1, 20, u"20"},
                                         {0, id, 3, 2, kVkA, u"A"},
                                         {0, id, 2, 3, kVkB, u"B"},
                                         {0, id, 3, 4, kVkB, u"B"}}));
}

TEST(MacroTab, AKeyInsertedByHandIsSavedAndReachesTheKeyboard) {
    KeyboardRig rig;
    Settle(rig);
    EXPECT_FALSE(C(rig).save->IsEnabled());  // no macro yet
    EXPECT_TRUE(C(rig).empty->IsVisible());
    KeyboardRig::Click(C(rig).new_macro);
    EXPECT_FALSE(C(rig).empty->IsVisible());
    ASSERT_EQ(C(rig).macros->GetItemCount(), 1);
    EXPECT_TRUE(C(rig).save->IsEnabled());

    // The key box captures the next key; Insert puts down, a 10 ms pause, up.
    C(rig).key_box->Notify(lumo::kNotifyBoxEntered);
    Tab(rig).OnInput(Key(kVkA, false, u"A"));
    EXPECT_EQ(C(rig).key_box->GetEditText(), u"A");
    C(rig).key_box->Notify(lumo::kNotifyBoxLeft);
    KeyboardRig::Click(C(rig).insert_step);
    ASSERT_EQ(Tab(rig).steps().size(), 3);
    EXPECT_EQ(C(rig).steps->GetItemText(1), u"10");

    KeyboardRig::Click(C(rig).save);
    const int macro = FirstMacro(rig);
    EXPECT_EQ(StoredTypes(rig, macro), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(rig.window->controls().status_line->GetTitle(),
              u"Saved \u201c" + C(rig).macros->GetItemText(0) + u"\u201d.");
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kDownloadMacros}));
    rig.Drain();
    const sim::SimMacroMemory memory = rig.keyboard->macro_memory();
    ASSERT_TRUE(memory.received) << memory.error;
    ASSERT_EQ(memory.macro_slots.size(), 1u);
    const auto units = memory.macro_slots[0].Decoded();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].kind, sim::SimMacroUnit::Kind::kKeyDown);
    EXPECT_EQ(units[0].value, kUsageA);
    EXPECT_TRUE(rig.window->JobErrors().empty());
    // The meter counts what is stored: one macro of three steps, (3 + 2) x 4 bytes.
    EXPECT_NE(C(rig).meter_text->GetTitle().find(u"20"), std::u16string::npos);
}

TEST(MacroTab, EditsAreKeptWhenTheTabIsLeftAndDroppedWhenAnotherMacroIsChosen) {
    KeyboardRig rig(StoreTwoKeys);
    Settle(rig);
    const int macro = FirstMacro(rig);
    ASSERT_EQ(Tab(rig).steps().size(), 5);
    auto* steps = C(rig).steps;
    // Deleting B's release takes its press with it.
    steps->SetCurSel(4);
    KeyboardRig::Click(C(rig).step_delete);
    EXPECT_EQ(Tab(rig).steps().size(), 3);
    EXPECT_FALSE(Tab(rig).saved());
    rig.window->SelectTab(rig.window->PositionOf(kTabKeys));
    EXPECT_EQ(StoredTypes(rig, macro), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kDownloadMacros}));

    // Moving the pause down past A's release, then choosing the macro again drops the edit.
    rig.window->SelectTab(rig.window->PositionOf(kTabMacros));
    steps->SetCurSel(1);
    KeyboardRig::Click(C(rig).step_down);
    EXPECT_EQ(steps->GetItemText(2), u"20");
    C(rig).macros->Notify(lumo::kNotifySelect, 0);
    EXPECT_EQ(steps->GetItemText(1), u"20");
}

// A macro another program adds shows in the list while the user edits another one: through
// this window's own connection (a brevantctl command the window carried out) or through a
// connection of the other program's own. The edit stays, and Save sends exactly what is stored.
TEST(MacroTab, AMacroAnotherProgramAddsIsListedAndTheEditUnderWayStays) {
    struct Way {
        const char* what;
        std::function<void(KeyboardRig&, const std::string& file)> import;
    } ways[] = {
        {"a command handed over to the window",
         [](KeyboardRig& rig, const std::string& file) {
             ForwardedCommand command;
             command.simulated = true;
             command.words = {"import", "macro", file};
             ForwardedReply reply;
             rig.window->RunHandedOver([&] { reply = ctl::RunHandedOver(command, *rig.session); },
                                       [] {});
             rig.window->worker().RunCycle();  // the handed-over work, then what it queued
             rig.Drain();
             EXPECT_EQ(reply.exit_code, 0) << reply.err;
         }},
        {"another program's own connection",
         [](KeyboardRig& rig, const std::string& file) {
             ConfigStore other;
             ASSERT_TRUE(other.OpenPath(rig.store().database_path()));
             ASSERT_TRUE(ImportFile(other, ExchangeKind::kMacro, file, 1).ok());
             // The worker looks at the database when idle.
             for (int i = 0; i < 3; ++i) {
                 rig.manual.Advance(kStoreLookIntervalMs);
                 rig.window->worker().RunCycle();
             }
             rig.Drain();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        KeyboardRig rig(StoreTwoKeys);
        Settle(rig);
        const int macro = FirstMacro(rig);
        test::TempDir exported;
        const auto file =
            ExportItem(rig.store(), ExchangeKind::kMacro, macro, u"Two keys", exported.path(), 1);
        ASSERT_TRUE(file.ok()) << file.reason();
        C(rig).steps->SetCurSel(4);  // an edit under way: B's press and release go
        KeyboardRig::Click(C(rig).step_delete);
        ASSERT_EQ(Tab(rig).steps().size(), 3);

        way.import(rig, *file);
        ASSERT_EQ(C(rig).macros->GetItemCount(), 2) << "the new macro is listed";
        EXPECT_EQ(Tab(rig).SelectedMacro(), macro) << "the macro being edited stays chosen";
        EXPECT_EQ(Tab(rig).steps().size(), 3) << "and its edit stays";
        EXPECT_FALSE(Tab(rig).saved());

        KeyboardRig::Click(C(rig).save);
        rig.Drain();
        const sim::SimMacroMemory memory = rig.keyboard->macro_memory();
        ASSERT_TRUE(memory.received) << memory.error;
        ASSERT_EQ(memory.macro_slots.size(), 2u) << "the saved macro and the imported one";
        EXPECT_LT(memory.macro_slots[0].Decoded().size(), memory.macro_slots[1].Decoded().size())
            << "the edited macro is shorter than its imported copy";
    }
}

// The key box takes the next key, but Tab and Shift+Tab move the keyboard on: Tab is never
// taken, and the Shift of a Shift+Tab is given up again. Shift on its own is taken.
TEST(MacroTab, TabAndShiftTabLeaveTheKeyBoxWithoutBeingTaken) {
    constexpr int kVkTab = 9, kVkShift = 160;
    struct Case {
        const char* name;
        std::vector<RawInputEvent> events;
        std::u16string held;
    };
    const Case cases[] = {
        {"a key", {Key(kVkA, false, u"A"), Key(kVkA, true, u"A")}, u"A"},
        {"Tab alone", {Key(kVkTab, false, u"Tab")}, u""},
        {"a key, then Tab", {Key(kVkA, false, u"A"), Key(kVkA, true, u"A"), Key(kVkTab, false, u"Tab")},
         u"A"},
        {"a key, then Shift+Tab",
         {Key(kVkA, false, u"A"), Key(kVkA, true, u"A"), Key(kVkShift, false, u"Shift"),
          Key(kVkShift, false, u"Shift"), Key(kVkTab, false, u"Tab")},
         u"A"},
        {"Shift on its own, then Tab",
         {Key(kVkShift, false, u"Shift"), Key(kVkShift, true, u"Shift"), Key(kVkTab, false, u"Tab")},
         u"Shift"},
    };
    KeyboardRig rig;
    Settle(rig);
    KeyboardRig::Click(C(rig).new_macro);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C(rig).key_box->Notify(lumo::kNotifyBoxEntered);
        for (const RawInputEvent& event : c.events) Tab(rig).OnInput(event);
        EXPECT_EQ(C(rig).key_box->GetEditText(), c.held);
        C(rig).key_box->Notify(lumo::kNotifyBoxLeft);
    }
}

TEST(MacroTab, CopyAndPasteMakeAMacroWithTheSameSteps) {
    KeyboardRig rig;
    Settle(rig);
    NewMacroWithAPause(rig, u"250");
    KeyboardRig::Click(C(rig).save);
    KeyboardRig::Click(C(rig).copy_macro);
    auto* list = C(rig).macros;
    list->SetCurSel(-1);
    EXPECT_TRUE(Tab(rig).PasteMacro());
    ASSERT_EQ(list->GetItemCount(), 2);
    const auto macros = rig.store().ReadMacros().value();
    ASSERT_EQ(macros.size(), 2u);
    const auto copied = rig.store().ReadMacroSteps(macros[1].macro_id).value();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].value, 250);
}

// The worker reads the macros; the list changes only when the window thread runs.
TEST(MacroTab, TheWorkerHandsTheReadMacrosToTheWindowThread) {
    KeyboardRig rig([](ConfigStore& s) { ASSERT_TRUE(s.WriteNewMacro({0, u"First", 1, 1, 0})); });
    Settle(rig);
    ASSERT_EQ(C(rig).macros->GetItemCount(), 1);
    ASSERT_TRUE(rig.store().WriteNewMacro({0, u"Second", 1, 1, 0}));
    std::thread worker([&] { Tab(rig).RefreshLists(); });
    worker.join();
    EXPECT_EQ(C(rig).macros->GetItemCount(), 1);
    QApplication::processEvents();
    ASSERT_EQ(C(rig).macros->GetItemCount(), 2);
    EXPECT_EQ(C(rig).macros->GetItemText(1), u"Second");
    EXPECT_EQ(C(rig).macros->GetCurSel(), 0);
}

// The list's menu runs what is chosen in it: new without a selection; copy, paste and delete
// on the selected macro.
TEST(MacroTab, TheListsMenuRunsTheChosenCommand) {
    KeyboardRig rig;
    Settle(rig);
    lumo::HFDListBox* list = C(rig).macros;
    const auto choose = [&](int command) {
        lumo::MenuWnd::SetNextChoice(command);
        list->Notify(lumo::kNotifyRightClick);
    };
    choose(kCmdNewMacro);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(rig.store().ReadMacros()->size(), 1u);

    choose(kCmdCopyMacro);
    list->SetCurSel(-1);
    choose(kCmdPasteMacro);
    const std::vector<std::u16string> offered = lumo::MenuWnd::LastShownTexts();
    EXPECT_NE(std::find(offered.begin(), offered.end(), rig.window->context().text(kTextPaste)),
              offered.end());
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(rig.store().ReadMacros()->size(), 2u);

    list->SetCurSel(1);
    CUIMessageBox::SetNextAnswer(2);  // asked first: No keeps it
    choose(kCmdDeleteMacro);
    EXPECT_EQ(list->GetItemCount(), 2);
    CUIMessageBox::SetNextAnswer(1);
    choose(kCmdDeleteMacro);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadMacros()->size(), 1u);
    choose(0);  // dismissed: nothing
    EXPECT_EQ(list->GetItemCount(), 1);
}

TEST(MacroTab, RecordingTakesTheTypedKeysWithTheirPausesAndSavesWhenStopped) {
    KeyboardRig rig;
    Settle(rig);
    KeyboardRig::Click(C(rig).new_macro);
    ASSERT_TRUE(Tab(rig).StartRecording());
    EXPECT_TRUE(C(rig).stop_recording->IsVisible());
    EXPECT_FALSE(C(rig).macros->IsEnabled());
    Tab(rig).OnInput(Key(kVkA, false, u"A"));
    rig.manual.Advance(85);
    Tab(rig).OnInput(Key(kVkA, true, u"A"));
    RawInputEvent mouse;
    mouse.kind = 1;
    mouse.value = 1;
    mouse.name = u"mouse_left";
    Tab(rig).OnInput(mouse);  // never recorded
    KeyboardRig::Click(C(rig).stop_recording);
    const int macro = FirstMacro(rig);
    const auto stored = rig.store().ReadMacroSteps(macro).value();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].type, 1);
    EXPECT_EQ(stored[1].value, 85);
    EXPECT_TRUE(C(rig).macros->IsEnabled());
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kDownloadMacros}));
}

TEST(MacroTab, ARecordingThatCannotFitIsRefusedAndMacrosThatDoNotFitAreNotSent) {
    // 101 macros of one step each: more macros than the keyboard has slots.
    KeyboardRig rig([](ConfigStore& s) {
        for (int i = 0; i < 101; ++i) {
            const int id = *s.WriteNewMacro({0, u"M", 1, 1, 0});
            ASSERT_TRUE(s.ReplaceMacroSteps(id, {{0, id, 1, 0, 10, u"10"}}));
        }
    });
    Settle(rig);
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    KeyboardRig::Click(C(rig).save);
    auto shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->message.find(u"100"), std::u16string::npos) << Utf16ToUtf8(shown->message);
    EXPECT_TRUE(rig.Queued().empty());

    // 650 - 2 x 101 - 101 = 347 steps of room: recording starts. With 622 stored steps and 10
    // macros it does not.
    KeyboardRig full([](ConfigStore& s) {
        for (int i = 0; i < 10; ++i) {
            const int id = *s.WriteNewMacro({0, u"M", 1, 1, 0});
            std::vector<MacroStep> steps;
            for (int k = 0; k < (i == 0 ? 64 : 62); ++k) steps.push_back({0, id, 1, k, 10, u"10"});
            ASSERT_TRUE(s.ReplaceMacroSteps(id, steps));
        }
    });
    Settle(full);
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    EXPECT_FALSE(Tab(full).StartRecording());
    shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->message, full.window->context().text(560));
    EXPECT_FALSE(Tab(full).recording());
}

TEST(MacroTab, ABusyStoreRefusesTheSaveWithAMessageAndSendsNothing) {
    KeyboardRig rig;
    Settle(rig);
    NewMacroWithAPause(rig, u"5");
    ConfigStore& store = rig.store();
    ASSERT_NO_FATAL_FAILURE(rig.ReopenStoreWithBusyTimeout(20));
    const std::string path = store.database_path();
    LockedDatabase other(path);
    ASSERT_TRUE(other.locked());
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    EXPECT_FALSE(Tab(rig).SaveMacro());
    ASSERT_TRUE(CUIMessageBox::LastShown().has_value());
    EXPECT_TRUE(rig.Queued().empty());
    EXPECT_FALSE(Tab(rig).saved());
}

// A paste is the whole macro or nothing: steps the store refuses take the new macro with them.
TEST(MacroTab, APasteWhoseStepsCannotBeStoredAddsNothing) {
    KeyboardRig rig;
    Settle(rig);
    NewMacroWithAPause(rig, u"250");
    KeyboardRig::Click(C(rig).save);
    KeyboardRig::Click(C(rig).copy_macro);
    ASSERT_EQ(rig.store().connection().Execute(
                  "CREATE TRIGGER refuse_steps BEFORE INSERT ON t_macrorecord "
                  "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"),
              kSqliteOk);
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    EXPECT_FALSE(Tab(rig).PasteMacro());
    ASSERT_TRUE(CUIMessageBox::LastShown().has_value());
    EXPECT_EQ(C(rig).macros->GetItemCount(), 1);
    EXPECT_EQ(rig.store().ReadMacros()->size(), 1u);
}

}  // namespace
}  // namespace brevant::ui
