// The keyboard window's export and import buttons, its maintenance buttons, and the autostart
// box it shares with the main window's settings dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "exchange/exchange_files.h"
#include "keyboard_rig.h"
#include "platform/autostart.h"
#include "platform/utf.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard/light_mode_tab.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"
#include "ui/main_sys_set_dlg.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

using namespace kb;

// A list with export and import, and its buttons.
struct ListControls {
    lumo::HFDListBox* list;
    lumo::MControl* import_button;
    lumo::MControl* export_button;
};

ListControls OfLightList(const LightList::Controls& c) {
    return {c.list, c.import_button, c.export_button};
}

// Every list with export and import: its tab, controls and what fills it.
struct ListCase {
    const char* name;
    int tab;
    ListControls (*controls)(KeyboardRig& rig);
    ExchangeKind kind;
};

const MacroTab::Controls& Macros(KeyboardRig& rig) {
    return rig.page<MacroTab>(kTabMacros).controls();
}

const ListCase kLists[] = {
    {"profiles", kTabKeys,
     [](KeyboardRig& rig) {
         const KeyTab::Controls& c = rig.keys().controls();
         return ListControls{c.profiles, c.import_profile, c.export_profile};
     },
     ExchangeKind::kProfile},
    {"custom lights", kTabCustomLight,
     [](KeyboardRig& rig) {
         return OfLightList(rig.page<CustomLightTab>(kTabCustomLight).controls().lights);
     },
     ExchangeKind::kCustomLight},
    {"light modes", kTabCustomLightMode,
     [](KeyboardRig& rig) {
         return OfLightList(rig.page<LightModeTab>(kTabCustomLightMode).controls().modes);
     },
     ExchangeKind::kLightMode},
    {"macros", kTabMacros,
     [](KeyboardRig& rig) {
         const MacroTab::Controls& c = Macros(rig);
         return ListControls{c.macros, c.import_macro, c.export_macro};
     },
     ExchangeKind::kMacro},
};

void FillStore(ConfigStore& store) {
    KeyAssignment k;
    k.profile = store.ReadProfiles(kKeyProfileUser)->front().profile_id;
    k.keyvalue = 4;
    k.macrotype = 2;
    k.macrovalue = 5;
    k.macrodesc = u"B & C";
    ASSERT_TRUE(store.WriteKey(k));
    k.fnlayer = 1;
    k.keyvalue = 30;
    ASSERT_TRUE(store.WriteKey(k));
    const int light = *store.WriteNewCustomLight(kConfigProfile, u"Glow");
    ASSERT_TRUE(store.WriteCustomRgbs({{0, light, 4, 0xFF, 4, 1, 0}}));
    const int mode = *store.WriteNewCustomLightMode(kConfigProfile, u"Keys");
    ASSERT_TRUE(store.ReplaceCustomModeRgbs(mode, {{0, mode, 4, 0xFF00, 1, 1, 0}}));
    const int macro = *store.WriteNewMacro({0, u"Combo", 2, 1, 0});
    ASSERT_TRUE(store.ReplaceMacroSteps(macro, {{0, macro, 1, 0, 4, u"A"}}));
}

class ExchangeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        CUIMessageBox::ResetForTests();
        rig = std::make_unique<KeyboardRig>(FillStore);
        rig->Drain();
    }
    lumo::HFDListBox* List(const ListCase& c) {
        rig->window->SelectTab(rig->window->PositionOf(c.tab));
        rig->Drain();
        return c.controls(*rig).list;
    }
    // Exports the first macro (its file's path in `path`), then opens the store again with a
    // busy timeout of busy_ms, so that a lock another connection takes decides how long a
    // later import waits.
    void ExportFirstMacroThenWaitForTheStore(int busy_ms, std::string& path) {
        const ListCase& c = kLists[3];
        List(c)->SetCurSel(0);
        SetNextFileDialogAnswer(out.path());
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(c.controls(*rig).export_button);
        ASSERT_TRUE(rig->WaitExchange());
        const std::u16string message = CUIMessageBox::LastShown()->message;
        path = Utf16ToUtf8(message.substr(message.find(u'\n') + 1));
        rig->store().set_busy_timeout_ms(busy_ms);
        rig->store().Close();
        ASSERT_TRUE(rig->store().OpenPath(rig->store().database_path()));
    }
    std::unique_ptr<KeyboardRig> rig;
    test::TempDir out;
};

TEST_F(ExchangeWindow, EveryListExportsItsItemAndImportsItBackAsANewRow) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        auto* list = List(c);
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->GetItemCount(), 0);
        list->SetCurSel(0);
        const std::u16string shown = list->GetItemText(0);
        const int id = static_cast<int>(list->GetItemData(0));
        const auto before = ReadExchangeItem(rig->store(), c.kind, id, shown);
        ASSERT_TRUE(before) << before.reason();

        SetNextFileDialogAnswer(out.path());
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(c.controls(*rig).export_button);
        ASSERT_TRUE(rig->WaitExchange());
        const auto saved = CUIMessageBox::LastShown();
        ASSERT_TRUE(saved);
        const std::u16string message = saved->message;
        const size_t line = message.find(u'\n');
        ASSERT_NE(line, std::u16string::npos) << Utf16ToUtf8(message);
        const std::string path = Utf16ToUtf8(message.substr(line + 1));
        ASSERT_TRUE(test::FileExists(path)) << path;

        const int rows = list->GetItemCount();
        const int selected = list->GetCurSel();
        SetNextFileDialogAnswer(path);
        KeyboardRig::Click(c.controls(*rig).import_button);
        ASSERT_TRUE(rig->WaitExchange());
        ASSERT_EQ(list->GetItemCount(), rows + 1);
        EXPECT_EQ(list->GetCurSel(), selected);  // the new row is not selected
        EXPECT_EQ(list->GetItemText(rows), shown);
        const int newId = static_cast<int>(list->GetItemData(rows));
        EXPECT_NE(newId, id);
        auto after = ReadExchangeItem(rig->store(), c.kind, newId, shown);
        ASSERT_TRUE(after) << after.reason();
        EXPECT_EQ(after->name, before->name);
        EXPECT_EQ(after->keys.size(), before->keys.size());
        EXPECT_EQ(after->colours.size(), before->colours.size());
        EXPECT_EQ(after->steps.size(), before->steps.size());
        std::filesystem::remove(path);
    }
}

// Each import asks for its file under a title that says what it imports, in Qt's file dialog in
// the window's colours. The dialogs open in the Documents folder, then where the last file or
// folder was chosen; a dialog with a folder of its own (the program choosers) keeps it.
TEST_F(ExchangeWindow, FileDialogsAreTitledThemedAndOpenWhereTheUserWasLast) {
    test::TempDir home;
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "exports");
    test::ScopedEnv home_env("HOME", home.path());
    test::ScopedEnv config_env("XDG_CONFIG_HOME", home / ".config");
    ForgetLastFileDialogFolder();
    const std::string documents = home / "Documents";
    EXPECT_EQ(FileDialogStartFolder(), documents);

    const int titles[] = {kTextImportProfile, kTextImportLighting, kTextImportLighting,
                          kTextImportMacro};
    for (size_t i = 0; i < std::size(kLists); ++i) {
        SCOPED_TRACE(kLists[i].name);
        List(kLists[i]);
        SetNextFileDialogAnswer("");
        KeyboardRig::Click(kLists[i].controls(*rig).import_button);
        EXPECT_EQ(LastFileDialogTitle(), rig->window->context().text(titles[i]));
        EXPECT_NE(LastFileDialogTitle(), u"Custom Key");
    }
    EXPECT_EQ(FileDialogStartFolder(), documents);  // a cancel moves nothing

    // The dialog itself, as it opens: closed again by the timer. Qt's file dialog lists the
    // folder on a thread of Qt's own whose locks the race checker cannot see (Qt is not built
    // for it), so the thread-checked build leaves this part to the plain and address-checked
    // builds.
#if !defined(__SANITIZE_THREAD__)
    QString title, folder, filter;
    QColor background;
    QSize size, room;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        size = dialog->size();
        room = dialog->screen()->availableGeometry().size();
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        filter = dialog->selectedNameFilter();
        background = dialog->palette().color(QPalette::Window);
        dialog->reject();
    });
    closer.start(10);
    List(kLists[0]);
    KeyboardRig::Click(kLists[0].controls(*rig).import_button);
    closer.stop();
    EXPECT_EQ(title, lumo::ToQ(rig->window->context().text(kTextImportProfile)));
    EXPECT_EQ(folder.toStdString(), documents);
    EXPECT_EQ(filter, QStringLiteral("Custom Key (*.xml)"));
    EXPECT_EQ(background, lumo::theme::kWindow);
    // Its buttons stay on the screen, small ones too (run on one by ui_small_screen_files).
    EXPECT_LE(size.width(), room.width());
    EXPECT_LE(size.height(), room.height());
#endif

    SetNextFileDialogAnswer(home / "exports/a.xml");
    ChooseOpenFile(nullptr, u"any", {{u"Any", u"*"}});
    EXPECT_EQ(FileDialogStartFolder(), home / "exports");
    SetNextFileDialogAnswer("/usr/share/applications/x.desktop");
    ChooseOpenFile(nullptr, u"program", {{u"Any", u"*"}}, "/usr/share/applications");
    EXPECT_EQ(FileDialogStartFolder(), home / "exports");
    SetNextFileDialogAnswer(documents);
    ChooseFolder(nullptr, u"folder");
    EXPECT_EQ(FileDialogStartFolder(), documents);
    ForgetLastFileDialogFolder();
}

TEST_F(ExchangeWindow, NoSelectionDamagedFilesAndCancelsAddNothing) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        auto* list = List(c);
        list->SetCurSel(-1);
        const int rows = list->GetItemCount();
        // Export without a selection: the kind's message, no folder asked for.
        CUIMessageBox::ResetForTests();
        SetNextFileDialogAnswer(out.path());
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(c.controls(*rig).export_button);
        ASSERT_TRUE(CUIMessageBox::LastShown());
        const int noSelection = c.kind == ExchangeKind::kProfile ? 151
                                : c.kind == ExchangeKind::kMacro ? 540
                                                                 : 320;
        EXPECT_EQ(CUIMessageBox::LastShown()->message, rig->window->context().text(noSelection));
        SetNextFileDialogAnswer("");  // the unused answer is taken back
        ChooseFolder(nullptr, u"");
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));

        // A cut-off file: a message that says so, and no row.
        test::WriteFile(out / "cut.xml", "<?xml version=\"1.0\"?>\r\n<macro>\r\n<macroinfo");
        CUIMessageBox::ResetForTests();
        SetNextFileDialogAnswer(out / "cut.xml");
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(c.controls(*rig).import_button);
        ASSERT_TRUE(rig->WaitExchange());
        ASSERT_TRUE(CUIMessageBox::LastShown());
        EXPECT_NE(Utf16ToUtf8(CUIMessageBox::LastShown()->message).find("cut off"),
                  std::string::npos);
        EXPECT_EQ(list->GetItemCount(), rows);

        // A cancelled open-file dialog: nothing at all.
        CUIMessageBox::ResetForTests();
        SetNextFileDialogAnswer("");
        KeyboardRig::Click(c.controls(*rig).import_button);
        EXPECT_FALSE(rig->window->exchange().busy());
        EXPECT_FALSE(CUIMessageBox::LastShown());
        EXPECT_EQ(list->GetItemCount(), rows);
        std::filesystem::remove(out / "cut.xml");
    }
}

TEST_F(ExchangeWindow, ImportIntoABusyStoreAddsNoRow) {
    const ListCase& c = kLists[3];
    auto* list = List(c);
    std::string path;
    ASSERT_NO_FATAL_FAILURE(ExportFirstMacroThenWaitForTheStore(0, path));
    const int rows = list->GetItemCount();
    {
        LockedDatabase lock(rig->store().database_path());
        ASSERT_TRUE(lock.locked());
        CUIMessageBox::ResetForTests();
        SetNextFileDialogAnswer(path);
        CUIMessageBox::SetNextAnswer(1);
        KeyboardRig::Click(c.controls(*rig).import_button);
        ASSERT_TRUE(rig->WaitExchange());
        ASSERT_TRUE(CUIMessageBox::LastShown());
        EXPECT_EQ(CUIMessageBox::LastShown()->title, rig->window->context().text(770));
        EXPECT_EQ(list->GetItemCount(), rows);
    }
    EXPECT_EQ(rig->store().ReadMacros()->size(), 1u);
}

// The store made slow on purpose: another connection holds its write lock and the store waits
// for it (a long busy timeout), so the import's job cannot end until the test lets it.
TEST_F(ExchangeWindow, TheWindowGoesOnWhileAnImportWaitsForTheStore) {
    const ListCase& c = kLists[3];
    auto* list = List(c);
    std::string path;
    ASSERT_NO_FATAL_FAILURE(ExportFirstMacroThenWaitForTheStore(60000, path));
    const int rows = list->GetItemCount();
    const auto buttonsEnabled = [this](bool enabled) {
        for (const ListCase& other : kLists) {
            SCOPED_TRACE(other.name);
            EXPECT_EQ(other.controls(*rig).import_button->IsEnabled(), enabled);
            EXPECT_EQ(other.controls(*rig).export_button->IsEnabled(), enabled);
        }
    };
    auto lock = std::make_unique<LockedDatabase>(rig->store().database_path());
    ASSERT_TRUE(lock->locked());
    CUIMessageBox::ResetForTests();
    SetNextFileDialogAnswer(path);
    KeyboardRig::Click(c.controls(*rig).import_button);
    ASSERT_TRUE(rig->window->exchange().busy());
    buttonsEnabled(false);

    // The window thread runs its events: a timer of its own fires again and again.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    for (int i = 0; i < 10000 && ticks < 20; ++i) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    timer.stop();
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(rig->window->exchange().busy());
    EXPECT_EQ(list->GetItemCount(), rows);

    // No second export or import starts: not from a button of any list, not from the menu,
    // which offers its entries disabled. None asks for a file.
    SetNextFileDialogAnswer("");
    ChooseFolder(nullptr, u"nothing asked since");
    SetNextFileDialogAnswer(path);
    rig->Click(rig->keys().controls().import_profile);
    KeyboardRig::Click(Macros(*rig).export_macro);
    lumo::MenuWnd::SetNextChoice(kCmdImportMacro);
    c.controls(*rig).list->Notify(lumo::kNotifyRightClick, 0);
    EXPECT_EQ(LastFileDialogTitle(), u"nothing asked since");
    const auto offered = lumo::MenuWnd::LastShownTexts();
    EXPECT_NE(std::find(offered.begin(), offered.end(), rig->window->context().text(50)),
              offered.end());
    SetNextFileDialogAnswer("");  // the unused answer is taken back
    ChooseFolder(nullptr, u"");

    // Let go of the store: the row comes, without a message, and the buttons work again.
    lock.reset();
    ASSERT_TRUE(rig->WaitExchange());
    EXPECT_EQ(list->GetItemCount(), rows + 1);
    EXPECT_FALSE(CUIMessageBox::LastShown());
    buttonsEnabled(true);
    EXPECT_EQ(rig->store().ReadMacros()->size(), 2u);
    std::filesystem::remove(path);
}

// A window closed while its import waits for the store: the import ends (what it stored stays)
// but its result reaches no window, and no message is shown.
TEST(ExchangeTeardown, AnImportThatOutlivesItsWindowTouchesNoWindow) {
    CUIMessageBox::ResetForTests();
    auto rig = std::make_unique<KeyboardRig>(FillStore);
    rig->Drain();
    test::TempDir out;
    ConfigStore& store = rig->session->Keyboard(0).value()->store();
    const int macro = store.ReadMacros()->front().macro_id;
    const auto path = ExportItem(store, ExchangeKind::kMacro, macro, u"Combo", out.path(), 1);
    ASSERT_TRUE(path) << path.reason();
    store.set_busy_timeout_ms(60000);
    store.Close();
    ASSERT_TRUE(store.OpenPath(store.database_path()));
    rig->window->SelectTab(rig->window->PositionOf(kTabMacros));
    rig->Drain();

    auto lock = std::make_unique<LockedDatabase>(store.database_path());
    ASSERT_TRUE(lock->locked());
    SetNextFileDialogAnswer(*path);
    KeyboardRig::Click(Macros(*rig).import_macro);
    ASSERT_TRUE(rig->window->exchange().busy());
    rig->window->DestroyWindow();  // gives the job a while; it still waits for the lock
    lock.reset();
    rig->window.reset();  // the job ends before the window object goes
    QApplication::processEvents();
    EXPECT_FALSE(CUIMessageBox::LastShown());
    EXPECT_EQ(store.ReadMacros()->size(), 2u);
    rig.reset();
}

TEST(MaintenanceButtons, ProfileResetAskedFirstThenKeysAndEffectsBack) {
    KeyboardRig rig([](ConfigStore& store) {
        ASSERT_TRUE(store.WriteProfileDefaults(1));
        KeyAssignment k;
        k.profile = store.ReadProfiles(kKeyProfileUser)->front().profile_id;
        k.keyvalue = 4;
        k.macrotype = 2;
        k.macrovalue = 5;
        ASSERT_TRUE(store.WriteKey(k));
        for (int mode : {5, 20}) {
            LightModeRecord r = store.ReadLightMode(1, mode)->value();
            r.set_brightness(3);
            r.set_speed(2);
            ASSERT_TRUE(store.WriteLightMode(1, mode, r));
        }
    });
    rig.Drain();
    const int profile = rig.window->context().key_profile.load();
    const auto modeOf = [&rig](int mode) { return rig.store().ReadLightMode(1, mode)->value(); };
    const auto queuedBefore = rig.Queued();
    CUIMessageBox::SetNextAnswer(2);  // NO
    rig.Click(rig.settings_controls().reset_profile);
    EXPECT_EQ(rig.store().ReadKeys(profile, 0)->size(), 1u);
    EXPECT_EQ(modeOf(5).brightness(), 3);
    EXPECT_EQ(rig.Queued(), queuedBefore);
    rig.Drain();

    CUIMessageBox::SetNextAnswer(1);  // YES
    rig.Click(rig.settings_controls().reset_profile);
    EXPECT_EQ(CUIMessageBox::LastShown()->title, rig.window->context().text(81));
    EXPECT_TRUE(rig.store().ReadKeys(profile, 0)->empty());
    EXPECT_EQ(modeOf(5).brightness(), 15);
    EXPECT_EQ(modeOf(5).speed(), 10);
    EXPECT_EQ(modeOf(20).brightness(), 3);
    EXPECT_EQ(modeOf(20).speed(), 2);
    EXPECT_EQ(rig.store().ReadSelectedLightMode(1).value_or(0), 11);
    const auto queued = rig.Queued();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front(), kUploadKeyMap);
    rig.Drain();
    EXPECT_TRUE(rig.window->JobErrors().empty());
}

TEST(MaintenanceButtons, FactoryResetSwitchesToEnglishBeforeTheDatabaseIsReset) {
    // The program's language switch notes what the store holds when it is asked.
    int switchedTo = 0;
    size_t macrosWhenSwitched = 0;
    KeyboardRig* self = nullptr;
    KeyboardRig rig(
        [](ConfigStore& store) { ASSERT_TRUE(store.WriteNewMacro({0, u"mine", 1, 1, 0})); },
        false, nullptr, sim::kSimReleaseNumber, nullptr, std::nullopt,
        [&](KeyboardWindowOptions& options) {
            options.choose_language = [&](int language) {
                switchedTo = language;
                macrosWhenSwitched = self->store().ReadMacros()->size();
            };
        });
    self = &rig;
    rig.Drain();
    KeyboardContext& ctx = rig.window->context();
    ctx.language = 2052;
    CUIMessageBox::SetNextAnswer(2);
    rig.Click(rig.settings_controls().factory_reset);
    EXPECT_EQ(switchedTo, 0);
    EXPECT_EQ(rig.store().ReadMacros()->size(), 1u);

    CUIMessageBox::SetNextAnswer(1);
    rig.Click(rig.settings_controls().factory_reset);
    EXPECT_EQ(switchedTo, 1033);
    EXPECT_EQ(macrosWhenSwitched, 1u);  // the database was reset after the switch
    EXPECT_TRUE(rig.store().ReadMacros()->empty());
    EXPECT_EQ(rig.Config(u"fn_switchfunction"), u"1");
    const auto queued = rig.Queued();
    EXPECT_EQ(queued, (std::vector<int>{kRefreshLists, kLoadProfile, kUploadKeyMap,
                                        kUploadCustomLightMode}));
    rig.Drain();
    EXPECT_TRUE(rig.window->JobErrors().empty());
}

TEST(AutostartBoxes, TheKeyboardWindowAndTheSettingsDialogAgree) {
    test::TempDir config;
    test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    KeyboardRig rig;
    auto* box = rig.settings_controls().autostart;
    ASSERT_TRUE(box->IsEnabled());
    EXPECT_FALSE(box->GetCheck());
    const auto dialogBox = [] {
        SysSetOptions options;
        options.text = [](int) { return std::u16string(u"x"); };
        options.autostart_entry = AutostartEntryPath();
        options.executable = "/opt/brevant/brevant-driver";
        auto dialog = std::make_unique<MainSysSetDlg>(options);
        dialog->Create(nullptr, "MainSysSetDlg", 0x96000000, 0, {0, 0, 500, 300});
        return dialog;
    };
    // Ticked in the keyboard window: the dialog opens ticked.
    box->SetCheck(true);
    rig.Click(rig.settings_controls().autostart);
    EXPECT_TRUE(IsAutostartOn(AutostartEntryPath()));
    auto dialog = dialogBox();
    auto* other = dialog->GetControlAs<lumo::CheckableControl>(kSysSetAutostartId);
    EXPECT_TRUE(other->GetCheck());
    // Unticked in the dialog: the keyboard window shows it unticked when it shows again.
    other->SetCheck(false);
    dialog->DispatchNotification(kSysSetAutostartId, lumo::kNotifyClick, 0);
    EXPECT_FALSE(IsAutostartOn(AutostartEntryPath()));
    dialog->DestroyWindow();
    rig.window->SetShown(true);
    EXPECT_FALSE(box->GetCheck());
    // Unticking again with no entry changes nothing and says nothing.
    CUIMessageBox::ResetForTests();
    rig.Click(rig.settings_controls().autostart);
    EXPECT_FALSE(CUIMessageBox::LastShown());
    EXPECT_FALSE(box->GetCheck());
}

TEST(AutostartBoxes, AnEntryThatCannotBeWrittenSaysWhyAndTheBoxStaysOff) {
    test::TempDir config;
    test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    test::WriteFile(config / "autostart", "a file where the folder should be");
    KeyboardRig rig;
    auto* box = rig.settings_controls().autostart;
    box->SetCheck(true);
    CUIMessageBox::SetNextAnswer(1);
    rig.Click(rig.settings_controls().autostart);
    ASSERT_TRUE(CUIMessageBox::LastShown());
    EXPECT_NE(Utf16ToUtf8(CUIMessageBox::LastShown()->message).find("autostart"),
              std::string::npos);
    EXPECT_FALSE(box->GetCheck());
}

}  // namespace
}  // namespace brevant::ui
