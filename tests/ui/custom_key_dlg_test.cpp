// The key assignment dialog opened from the key menu, and keys whose action the computer
// carries out, from a press on the simulated keyboard to the action.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "exchange/exchange_files.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "keys/key_injector.h"
#include "platform/utf.h"
#include "ui/keyboard/custom_key_dlg.h"
#include "ui/keyboard_rig.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/message_box.h"
#include "ui/sim_keyboard_dlg.h"
#include "store/store_test_util.h"

namespace brevant::ui {
namespace {

using namespace kb;
using Dlg = CustomKeyDlg;

constexpr int kF1 = 0x3A;
constexpr uint32_t kDown = 256, kUp = 257;

// Opens the dialog for F1 from the key menu, runs `drive` while it is up (a dialog still open
// afterwards is closed), and returns what the modal run ended with: 1 applied, 2 closed.
int Customise(KeyboardRig& rig, std::function<void(Dlg&)> drive) {
    rig.keys().OnKeyClicked(kF1);
    Dlg::SetOnShown([&](Dlg& dialog) {
        drive(dialog);
        if (!dialog.applied()) dialog.DoCancel();
    });
    return rig.keys().CustomiseKey();
}

std::optional<KeyAssignment> StoredF1(KeyboardRig& rig) {
    auto key = rig.store().ReadKey(rig.window->context().key_profile.load(), 0, kF1);
    if (!key || !key->has_value()) return std::nullopt;
    return **key;
}

// Key events as the key box reports them while it has the focus.
void Keys(Dlg& d, std::initializer_list<std::pair<uint32_t, uint32_t>> keys) {
    for (const auto& [message, vk] : keys) {
        d.controls().key_box->Notify(lumo::kNotifyKey, lumo::EditKeyParam(message, vk));
    }
}

std::u16string KeyBoxText(Dlg& d) {
    return d.controls().key_box->GetEditText();
}

TEST(CustomKeyDialog, TheKeyMenuOpensItAndItsKeyIsStoredAndSent) {
    KeyboardRig rig;
    rig.Drain();
    rig.keys().OnKeyClicked(kF1);
    lumo::MenuWnd::SetNextChoice(0);
    rig.keys().OnKeyRightClicked(kF1);
    const auto offered = lumo::MenuWnd::LastShownTexts();
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[2], rig.window->context().text(162));  // no "comes later" any more

    bool shown = false;
    const int result = Customise(rig, [&](Dlg& d) {
        shown = true;
        EXPECT_TRUE(d.store_opened());
        EXPECT_EQ(d.controls().key_label->GetTitle(), u"F1");
        EXPECT_EQ(d.SelectedKind(), 2);
        EXPECT_TRUE(d.controls().key_box->IsVisible());
        EXPECT_FALSE(d.controls().functions->IsVisible());
        d.controls().key_box->Notify(lumo::kNotifyBoxEntered);
        Keys(d, {{kDown, 162}, {kDown, 'C'}, {kUp, 'C'}, {kUp, 162}});
        EXPECT_EQ(KeyBoxText(d), u"Ctrl + C");
        KeyboardRig::Click(d.controls().apply);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, 1) << "applied: the dialog closes";
    const auto stored = StoredF1(rig);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->macrotype, 2);
    EXPECT_EQ(stored->macrovalue, 6);
    EXPECT_EQ(stored->macro2value, 224);
    EXPECT_EQ(stored->macrodesc, u"Ctrl + C");
    EXPECT_EQ(rig.Queued(), std::vector<int>{kUploadKeyMap});
    rig.Drain();
    // The keyboard took C (6) with left Ctrl for F1.
    bool found = false;
    for (const LayoutKey& k : rig.window->context().Layout()->keys) {
        if (k.code != kF1) continue;
        const auto entry = rig.keyboard->key_table(0).entry(k.key_index);
        EXPECT_EQ(entry[1], 0x01);  // left Ctrl's bit
        EXPECT_EQ(entry[2], 0x06);  // C
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST(CustomKeyDialog, SuperKeysAreModifiersAndTabLeavesTheBox) {
    KeyboardRig rig;
    rig.Drain();
    Customise(rig, [&](Dlg& d) {
        d.controls().key_box->Notify(lumo::kNotifyBoxEntered);
        Keys(d, {{kDown, 91}, {kDown, 'E'}, {kUp, 'E'}, {kUp, 91}});
        EXPECT_EQ(KeyBoxText(d), u"Windows + E");
        Keys(d, {{kDown, 9}, {kUp, 9}});  // Tab is no key to capture
        EXPECT_EQ(KeyBoxText(d), u"Windows + E");
        d.Apply();
    });
    const auto stored = StoredF1(rig);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->macrovalue, 8);     // E
    EXPECT_EQ(stored->macro2value, 227);  // left GUI
}

TEST(CustomKeyDialog, ActionKindsNeedTheirTextAndAProgramKeepsItsPath) {
    KeyboardRig rig;
    rig.Drain();
    // An empty web address: nothing is stored and the dialog stays open.
    EXPECT_EQ(Customise(rig,
                        [&](Dlg& d) {
                            d.SelectKind(9);
                            EXPECT_TRUE(d.controls().key_box->IsVisible());
                            EXPECT_FALSE(d.controls().open_file->IsVisible());
                            d.Apply();
                        }),
              2);
    EXPECT_FALSE(StoredF1(rig));

    // A program: its file name shows, and name, path and kind are stored.
    const std::string tool = rig.folder / "my-tool";
    test::WriteFile(tool, "#!/bin/sh\n");
    Customise(rig, [&](Dlg& d) {
        d.SelectKind(8);
        EXPECT_TRUE(d.controls().open_file->IsVisible());
        Dlg::SetNextFileName(tool);
        KeyboardRig::Click(d.controls().open_file);
        EXPECT_EQ(KeyBoxText(d), u"my-tool");
        d.Apply();
    });
    const auto stored = StoredF1(rig);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->macrotype, 8);
    EXPECT_EQ(stored->macrodesc, u"my-tool");
    const auto other = rig.store().ReadKeyOtherData(stored->macrovalue);
    ASSERT_TRUE(other.ok() && other->has_value()) << other.reason();
    EXPECT_EQ((*other)->param, Utf8ToUtf16(tool));
    EXPECT_EQ((*other)->type, 8);
}

TEST(CustomKeyDialog, MacroRepeatAndCombinationWithoutInput) {
    KeyboardRig rig([](ConfigStore& s) {
        ASSERT_TRUE(s.WriteNewMacro({0, u"Greeting", 1, 1, 0}).ok());
    });
    rig.Drain();
    Customise(rig, [&](Dlg& d) {
        d.SelectKind(3);
        EXPECT_TRUE(d.controls().play_mode->IsVisible());
        EXPECT_FALSE(d.controls().repeat->IsVisible());
        d.controls().play_mode->SelectData(1);
        KeyboardRig::Chosen(d.controls().play_mode);
        EXPECT_TRUE(d.controls().repeat->IsVisible());
        d.controls().repeat->SetEditText(u"300");
        d.Apply();
    });
    auto stored = StoredF1(rig);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->macrotype, 3);
    EXPECT_EQ(stored->macrodesc, u"Greeting");
    EXPECT_EQ(stored->macro2value, 1);
    EXPECT_EQ(stored->macro3value, 255);

    // A combination without any key entered removes the key's function.
    EXPECT_EQ(Customise(rig,
                        [&](Dlg& d) {
                            d.SelectKind(13);
                            EXPECT_TRUE(d.controls().combination[2]->IsVisible());
                            EXPECT_FALSE(d.controls().key_box->IsVisible());
                            d.Apply();
                        }),
              1);
    EXPECT_FALSE(StoredF1(rig));
}

// A macro key without any macro to play says so where its choices would be, and a store that
// cannot be read says why: neither shows as an empty list with a play mode.
TEST(CustomKeyDialog, AMacroKeyWithoutMacrosSaysWhyInsteadOfAnEmptyList) {
    KeyboardRig rig;
    rig.Drain();
    Customise(rig, [&](Dlg& d) {
        const auto& c = d.controls();
        d.SelectKind(3);
        EXPECT_EQ(c.functions->GetCount(), 0);
        EXPECT_FALSE(c.functions->IsEnabled());
        EXPECT_TRUE(c.notice->IsVisible());
        EXPECT_EQ(c.notice->GetTitle(), rig.window->context().text(kTextNoMacros));
        EXPECT_FALSE(c.play_mode->IsVisible());
        EXPECT_FALSE(c.play_mode_caption->IsVisible());

        LockedDatabase lock(rig.store().database_path());
        ASSERT_TRUE(lock.locked());
        d.SelectKind(2);  // a key: no list
        EXPECT_FALSE(c.notice->IsVisible());
        d.SelectKind(5);  // mouse functions: a list of its own choices
        EXPECT_TRUE(c.functions->IsEnabled());
        EXPECT_GT(c.functions->GetCount(), 0);
        d.SelectKind(3);
        EXPECT_TRUE(c.notice->IsVisible());
        EXPECT_NE(c.notice->GetTitle().find(u"busy"), std::u16string::npos)
            << Utf16ToUtf8(c.notice->GetTitle());
        EXPECT_FALSE(c.play_mode->IsVisible());
    });
}

TEST(CustomKeyDialog, AStoreThatCannotTakeTheKeySaysSoAndStaysOpen) {
    KeyboardRig rig;
    rig.Drain();
    const int result = Customise(rig, [&](Dlg& d) {
        d.SelectKind(10);
        d.controls().key_box->SetEditText(u"hello");
        LockedDatabase lock(rig.store().database_path());
        ASSERT_TRUE(lock.locked());
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);
        d.Apply();
        const auto shown = CUIMessageBox::LastShown();
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->message.find(u"busy"), std::u16string::npos);
    });
    EXPECT_EQ(result, 2) << "the dialog stayed open until closed";
    EXPECT_FALSE(StoredF1(rig));
}

// Pictures of the dialog for each kind, for looking at: BREVANT_DIALOG_SHOTS=<folder>.
TEST(CustomKeyDialog, PicturesOfEveryKind) {
    const char* folder = std::getenv("BREVANT_DIALOG_SHOTS");
    if (folder == nullptr) GTEST_SKIP() << "BREVANT_DIALOG_SHOTS is not set";
    KeyboardRig rig;
    rig.Drain();
    for (const KindChoice& kind : CustomKeyKinds()) {
        Customise(rig, [&](Dlg& d) {
            d.SelectKind(kind.kind);
            if (kind.kind == 2) {
                d.controls().key_box->Notify(lumo::kNotifyBoxEntered);
                Keys(d, {{kDown, 162}, {kDown, 'C'}, {kUp, 'C'}});
            }
            if (kind.kind == 3) {
                d.controls().play_mode->SelectData(1);
                KeyboardRig::Chosen(d.controls().play_mode);
            }
            if (kind.kind == 9) {
                d.controls().key_box->SetEditText(u"example.com");
            }
            QApplication::processEvents();
            d.qwidget()->grab().save(QString::fromStdString(std::string(folder) + "/kind-" +
                                                            std::to_string(kind.kind) + ".png"));
        });
    }
}

// From a press on the simulated keyboard to the action: the listener hears the report, the
// window runs the action.
struct ActionRig {
    std::vector<std::string> opened;
    RecordingKeyInjector injector;
    std::unique_ptr<KeyboardRig> rig;
    std::unique_ptr<SimKeyboardDlg> sim;

    ActionRig() {
        rig =
            std::make_unique<KeyboardRig>(nullptr, false, nullptr, sim::kSimReleaseNumber, nullptr,
                                          std::nullopt, [this](KeyboardWindowOptions& o) {
                                              o.open = [this](const std::string& t) {
                                                  opened.push_back(t);
                                                  return Status::Ok();
                                              };
                                              o.injector = &injector;
                                          });
        rig->Drain();
        sim = std::make_unique<SimKeyboardDlg>(rig->keyboard, *rig->window->context().Layout(),
                                               nullptr);
        sim->Create(nullptr);
    }
    ~ActionRig() { sim->DestroyWindow(); }
    // Gives F1 an action of `kind` with the text, sends the key tables and presses F1 on the
    // simulated keyboard; waits until the window has run the action.
    void PressWithAction(int kind, const std::u16string& text, int switch_to = 0) {
        KeyRequest request;
        request.profile = rig->window->context().key_profile.load();
        request.keyvalue = kF1;
        request.kind = kind;
        if (kind == 11) {
            request.value = switch_to;
        } else {
            request.desc = text;
        }
        ASSERT_TRUE(AssignKey(rig->store(), *rig->window->context().Layout(), request, nullptr));
        rig->window->context().queue.Append(kUploadKeyMap);
        rig->Drain();
        const int64_t before = rig->window->key_actions_run();
        ASSERT_NE(sim->PressKey(kF1).find(u"reported"), std::u16string::npos);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rig->window->key_actions_run() == before &&
               std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        ASSERT_GT(rig->window->key_actions_run(), before);
    }
};

TEST(KeyActions, PressesOnTheSimulatedKeyboardRunTheirAction) {
    ActionRig a;
    ASSERT_TRUE(a.rig->window->listening());
    a.PressWithAction(9, u"example.com");
    EXPECT_EQ(a.opened, std::vector<std::string>{"www.example.com"});

    // Switching the profile selects it on the key tab; nothing is sent.
    KeyProfile games;
    games.name = u"Games";
    games.type = 2;
    const int id = *a.rig->store().WriteNewProfile(games);
    a.rig->window->context().queue.Append(kRefreshLists);
    a.rig->Drain();
    a.PressWithAction(11, u"", id);
    EXPECT_EQ(a.rig->window->context().key_profile.load(), id);
    EXPECT_TRUE(a.rig->Queued().empty());
    auto* list = a.rig->keys().controls().profiles;
    EXPECT_EQ(list->GetItemData(list->GetCurSel()), id);
}

TEST(KeyActions, TheListenerFollowsTheKeyboardThroughUnplugAndReplug) {
    ActionRig a;
    a.rig->keyboard->Unplug();
    a.rig->session->Rescan();
    a.rig->window->SetDeviceIndex(a.rig->session->catalogue().entries[0].device_index);
    EXPECT_FALSE(a.rig->window->listening());
    a.rig->keyboard->Plug();
    a.rig->session->Rescan();
    a.rig->window->SetDeviceIndex(a.rig->session->catalogue().entries[0].device_index);
    EXPECT_TRUE(a.rig->window->listening());
    a.PressWithAction(9, u"example.org");
    EXPECT_EQ(a.opened, std::vector<std::string>{"www.example.org"});
}

TEST(KeyActions, TheSimulatedKeyboardsFnKeyPressesTheNextKeyOnTheFnLayer) {
    ActionRig a;
    KeyRequest request;
    request.profile = a.rig->window->context().key_profile.load();
    request.keyvalue = kF1;
    request.fnlayer = 1;
    request.kind = 9;
    request.desc = u"example.net";
    ASSERT_TRUE(AssignKey(a.rig->store(), *a.rig->window->context().Layout(), request, nullptr));
    a.rig->window->context().queue.Append(kUploadKeyMap);
    a.rig->Drain();
    EXPECT_NE(a.sim->PressKey(kF1).find(u"does its function"), std::u16string::npos);
    EXPECT_NE(a.sim->PressKey(SimKeyboardDlg::kFnKeyCode).find(u"Fn held"), std::u16string::npos);
    EXPECT_NE(a.sim->PressKey(kF1).find(u"Fn + F1: the keyboard reported"), std::u16string::npos);
    // The Fn key is let go after one key.
    EXPECT_NE(a.sim->PressKey(kF1).find(u"does its function"), std::u16string::npos);
}

TEST(KeyActions, AMissingProgramIsShown) {
    ActionRig a;
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    a.PressWithAction(8, Utf8ToUtf16(a.rig->folder / "no-such-program"));
    const auto shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->message.find(u"does not exist"), std::u16string::npos);
}

TEST(KeyActions, TextIsTypedOnItsOwnThread) {
    ActionRig a;
    a.PressWithAction(10, u"hi");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (a.injector.inputs().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(2);
    }
    EXPECT_EQ(a.injector.inputs().size(), 4u);
}

// The whole way with a real program: the key's program is started and leaves a file behind.
TEST(KeyActions, AProgramKeyStartsTheProgram) {
    test::TempDir dir;
    const std::string marker = dir / "started";
    const std::string script = dir / "program.sh";
    test::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    KeyboardRig rig;
    rig.Drain();
    SimKeyboardDlg sim(rig.keyboard, *rig.window->context().Layout(), nullptr);
    sim.Create(nullptr);
    KeyRequest request;
    request.profile = rig.window->context().key_profile.load();
    request.keyvalue = kF1;
    request.kind = 8;
    request.desc = Utf8ToUtf16(script);
    ASSERT_TRUE(AssignKey(rig.store(), *rig.window->context().Layout(), request, nullptr));
    rig.window->context().queue.Append(kUploadKeyMap);
    rig.Drain();
    sim.PressKey(kF1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(rig.window->JobErrors().empty());
    sim.DestroyWindow();
}

// A profile with a key of each function that refers to its own database, exported from one
// home and imported into a fresh one whose macro and action numbers mean other things: pressed on
// the simulated keyboard, each key does what it did where it was exported.
TEST(KeyActions, EachKeyOfAnImportedProfileDoesWhatItDidWhereItWasExported) {
    test::TempDir dir;
    const std::string script = dir / "program.sh";
    test::WriteFile(script, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

    ActionRig a;
    const KeyboardLayout& layout = *a.rig->window->context().Layout();
    constexpr int kF2 = 0x3B, kF3 = 0x3C, kF4 = 0x3D, kF5 = 0x3E;
    test::StoreOnDisk from;
    ASSERT_TRUE(from.store.WriteKeyOtherData(u"exported only", u"/bin/false", 8));
    const int combo = *from.store.WriteNewMacro({0, u"Combo", 1, 1, 0});
    const int games = *from.store.WriteNewProfile({0, u"Games", u"", kKeyProfileUser});
    const auto assign = [&](int keyvalue, int kind, std::optional<int> value,
                            std::optional<std::u16string> desc) {
        KeyRequest request;
        request.profile = games;
        request.keyvalue = keyvalue;
        request.kind = kind;
        request.value = value;
        request.desc = desc;
        auto stored = AssignKey(from.store, layout, request, nullptr);
        ASSERT_TRUE(stored) << stored.reason();
    };
    assign(kF1, 8, std::nullopt, Utf8ToUtf16(script));
    assign(kF2, 9, std::nullopt, u"example.org");
    assign(kF3, 10, std::nullopt, u"hi");
    assign(kF4, 11, games, std::nullopt);
    assign(kF5, 3, combo, std::nullopt);
    auto path = ExportItem(from.store, ExchangeKind::kProfile, games, u"Games", dir.path(), 1);
    ASSERT_TRUE(path) << path.reason();

    // The fresh home: rows of its own under the numbers the exporting database used.
    ConfigStore& to = a.rig->store();
    ASSERT_TRUE(to.WriteKeyOtherData(u"local", u"/bin/true", 10));
    ASSERT_TRUE(to.WriteNewMacro({0, u"Local", 1, 1, 0}));
    const int local_combo = *to.WriteNewMacro({0, u"Combo", 1, 1, 0});
    ASSERT_NE(local_combo, combo);
    auto imported = ImportFile(to, ExchangeKind::kProfile, *path, kConfigProfile, &layout);
    ASSERT_TRUE(imported) << imported.reason();
    EXPECT_TRUE(imported->left_out.empty());
    const int id = imported->id;
    const int first = a.rig->window->context().key_profile.load();
    // Chosen on the key tab, as a user would after the import.
    a.rig->window->context().queue.Append(kRefreshLists);
    a.rig->Drain();
    auto* list = a.rig->keys().controls().profiles;
    int row = -1;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (list->GetItemData(i) == id) row = i;
    }
    ASSERT_GE(row, 0);
    list->SetCurSel(row);
    a.rig->keys().controls().profiles->Notify(lumo::kNotifySelect, row);
    a.rig->Drain();
    ASSERT_EQ(a.rig->window->context().key_profile.load(), id);

    // Presses a key on the simulated keyboard and waits until the window has run its action.
    const auto press = [&](int code) {
        const int64_t before = a.rig->window->key_actions_run();
        const std::u16string said = a.sim->PressKey(code);
        if (said.find(u"reported") == std::u16string::npos) return said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (a.rig->window->key_actions_run() == before &&
               std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_GT(a.rig->window->key_actions_run(), before) << code;
        return said;
    };
    // The window starts a program the way it opens an address; the rig records both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    press(kF1);
    press(kF2);
    EXPECT_EQ(a.opened, (std::vector<std::string>{script, "www.example.org"}));
    press(kF3);
    while (a.injector.inputs().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(2);
    }
    EXPECT_EQ(a.injector.inputs().size(), 4u) << "the text key typed something else";
    a.rig->window->context().key_profile.store(first);
    press(kF4);
    EXPECT_EQ(a.rig->window->context().key_profile.load(), id);
    // The macro key is played by the keyboard, from the macro the import bound it to.
    EXPECT_NE(press(kF5).find(u"does its function"), std::u16string::npos);
    const auto key = *to.ReadKey(id, 0, kF5);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->macrovalue, local_combo);
    EXPECT_TRUE(a.rig->window->JobErrors().empty());
}

}  // namespace
}  // namespace brevant::ui
