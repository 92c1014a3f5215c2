// Key profiles for applications in the keyboard window: the profile menu's switch and
// application chooser, and the keyboard's key tables following the focus, first from a focus
// source the test drives, then from an X server of the test's own where the test plays the
// window manager.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <thread>

#include "common/x_focus.h"
#include "common/xvfb.h"
#include "keys/app_profiles.h"
#include "keys/key_assignment.h"
#include "protocol/key_table.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/app_chooser_dlg.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/message_box.h"
#include "keyboard_rig.h"

namespace brevant::ui {
namespace {

using namespace kb;
using namespace std::chrono_literals;

constexpr int kCapsLock = 0x39;
constexpr int kTab = 0x2B;

const FocusedWindow kEditor{"Gedit", "/usr/bin/gedit"};
const FocusedWindow kTerminal{"XTerm", "/usr/bin/xterm"};

// A focus source the test moves by hand.
class FakeFocusSource : public FocusSource {
  public:
    struct Shared {
        std::mutex mutex;
        Callback callback;
        Status available = Status::Ok();
        Status start = Status::Ok();
        std::vector<FocusedWindow> applications;
        int starts = 0;
    };
    explicit FakeFocusSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Status Start(Callback callback) override {
        std::lock_guard lock(shared_->mutex);
        ++shared_->starts;
        if (!shared_->start) return shared_->start;
        shared_->callback = std::move(callback);
        return Status::Ok();
    }
    void Stop() override {
        std::lock_guard lock(shared_->mutex);
        shared_->callback = nullptr;
    }
    Status Available() const override { return shared_->available; }
    Result<std::vector<FocusedWindow>> Applications() override { return shared_->applications; }

  private:
    std::shared_ptr<Shared> shared_;
};

// Moves the focus: true when a source was started to hear it.
bool MoveFocus(FakeFocusSource::Shared& shared, const FocusedWindow& window) {
    std::lock_guard lock(shared.mutex);
    if (!shared.callback) return false;
    shared.callback(window);
    return true;
}

// A second user profile "Writing" for gedit, which turns Caps Lock into Tab; the first profile
// keeps its own keys.
void AddWritingProfile(ConfigStore& s, std::u16string app = u"gedit") {
    const Result<int> id = s.WriteNewProfile({0, u"Writing", u"", kKeyProfileUser});
    ASSERT_TRUE(id);
    ASSERT_TRUE(s.WriteProfileApp(*id, app));
    KeyAssignment a;
    a.profile = *id;
    a.keyvalue = kCapsLock;
    a.macrotype = 2;
    a.macrovalue = kTab;
    a.macrodesc = u"Tab";
    ASSERT_TRUE(s.WriteKey(a));
}

int ProfileNamed(ConfigStore& s, const std::u16string& name) {
    const auto profiles = s.ReadProfiles(kKeyProfileUser);
    for (const KeyProfile& p : profiles.value()) {
        if (p.name == name) return p.profile_id;
    }
    return -1;
}

// Whether the simulated keyboard holds both key tables of a profile.
bool KeyboardHolds(KeyboardRig& rig, int profile) {
    const auto tables = ReadKeyMap(rig.store(), profile, *rig.window->context().Layout());
    if (!tables) return false;
    for (int layer : {0, 1}) {
        const sim::SimKeyTable held = rig.keyboard->key_table(layer);
        const KeyTable& built = layer == 0 ? tables->base : tables->fn;
        if (!held.finished || !std::equal(held.bytes.begin(), held.bytes.end() - 2, built.begin())) {
            return false;
        }
    }
    return true;
}

// Every command the keyboard took since the log was cleared wrote a key table.
bool OnlyKeyTablesSent(KeyboardRig& rig) {
    for (const sim::Transaction& t : rig.keyboard->transactions()) {
        if (t.command != 0x11 && t.command != 0x27) return false;
    }
    return !rig.keyboard->transactions().empty();
}

void ChooseFromProfileMenu(KeyboardRig& rig, int command) {
    lumo::MenuWnd::SetNextChoice(command);
    rig.keys().controls().profiles->Notify(lumo::kNotifyRightClick, 0);
}

struct FocusRig {
    explicit FocusRig(std::function<void(ConfigStore&)> before = AddWritingProfile2)
        : shared(std::make_shared<FakeFocusSource::Shared>()),
          rig(std::move(before), false, nullptr, sim::kSimReleaseNumber, nullptr, std::nullopt,
              [this](KeyboardWindowOptions& o) {
                  o.focus_source = [s = shared] { return std::make_unique<FakeFocusSource>(s); };
              }) {
        rig.Drain();
        chosen = rig.window->context().key_profile.load();
        writing = ProfileNamed(rig.store(), u"Writing");
        rig.keyboard->ClearLog();
    }
    static void AddWritingProfile2(ConfigStore& s) { AddWritingProfile(s); }
    std::shared_ptr<FakeFocusSource::Shared> shared;
    KeyboardRig rig;
    int chosen = 0;
    int writing = 0;
};

TEST(AppProfilesWindow, TheFocusSwitchesTheKeyTablesOnlyWhileSwitchingIsOn) {
    FocusRig f;
    KeyboardRig& rig = f.rig;
    ASSERT_GT(f.writing, 0);
    ASSERT_NE(f.writing, f.chosen);
    // Off by default: no source is listening, nothing is stored.
    EXPECT_FALSE(MoveFocus(*f.shared, kEditor));
    EXPECT_EQ(rig.Config(kAppProfilesKey.data()), u"<none>");

    ChooseFromProfileMenu(rig, KeyTab::kFollowFocus);
    const auto offered = lumo::MenuWnd::LastShownTexts();
    EXPECT_NE(std::find(offered.begin(), offered.end(), rig.window->context().text(kTextFollowFocusOn)),
              offered.end());
    EXPECT_TRUE(rig.window->following_focus());
    EXPECT_EQ(rig.Config(kAppProfilesKey.data()), u"1");
    rig.Drain();
    rig.keyboard->ClearLog();

    // gedit takes the focus: the keyboard gets Writing's key tables and nothing else; the
    // window still shows the chosen profile.
    ASSERT_TRUE(MoveFocus(*f.shared, kEditor));
    EXPECT_EQ(rig.Queued(), (std::vector<int>{kFollowFocus}));
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.writing));
    EXPECT_TRUE(OnlyKeyTablesSent(rig));
    EXPECT_EQ(rig.window->context().key_profile.load(), f.chosen);
    EXPECT_EQ(rig.store().ReadProfiles(kKeyProfileUser)->size(), 2u);

    // Another window of gedit's: nothing new is sent.
    rig.keyboard->ClearLog();
    MoveFocus(*f.shared, {"Gedit", "/usr/bin/gedit"});
    rig.Drain();
    EXPECT_TRUE(rig.keyboard->transactions().empty());

    // The focus leaves: the chosen profile again.
    MoveFocus(*f.shared, kTerminal);
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.chosen));

    // Switching off while gedit has the focus: the chosen profile stays on the keyboard.
    MoveFocus(*f.shared, kEditor);
    rig.Drain();
    ASSERT_TRUE(KeyboardHolds(rig, f.writing));
    ChooseFromProfileMenu(rig, KeyTab::kFollowFocus);
    EXPECT_FALSE(rig.window->following_focus());
    EXPECT_EQ(rig.Config(kAppProfilesKey.data()), u"0");
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.chosen));
    EXPECT_FALSE(MoveFocus(*f.shared, kEditor));  // the source was stopped
}

TEST(AppProfilesWindow, ARefusedSwitchIsNamedAndTriedAgain) {
    FocusRig f;
    KeyboardRig& rig = f.rig;
    ASSERT_TRUE(rig.window->SetFollowFocus(true));
    rig.Drain();
    rig.keyboard->SetNakAlways(true);
    MoveFocus(*f.shared, kEditor);
    rig.Drain();
    const auto errors = rig.window->JobErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("focused application"), std::string::npos) << errors[0];
    rig.keyboard->SetNakAlways(false);
    // The next focus change decides from what the keyboard really holds.
    MoveFocus(*f.shared, kTerminal);
    MoveFocus(*f.shared, kEditor);
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.writing));
    EXPECT_TRUE(rig.window->JobErrors().empty());
}

TEST(AppProfilesWindow, SwitchingStaysOnAcrossAStartAndFollowsAChosenProfile) {
    FocusRig f([](ConfigStore& s) {
        AddWritingProfile(s);
        ASSERT_TRUE(WriteAppProfilesOn(s, kConfigProfile, true));
    });
    KeyboardRig& rig = f.rig;
    EXPECT_TRUE(rig.window->following_focus());
    MoveFocus(*f.shared, kEditor);
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.writing));
    // A key changed in the window (the window has the focus then, but the source may not have
    // told yet): the chosen profile is sent, then the focused application's again.
    rig.window->context().queue.Append(kUploadKeyMap);
    rig.Drain();
    EXPECT_TRUE(KeyboardHolds(rig, f.writing));
}

TEST(AppProfilesWindow, WhereTheFocusCannotBeLearnedTheMenuSaysWhyAndNothingChanges) {
    FocusRig f;
    KeyboardRig& rig = f.rig;
    f.shared->available = Status::Fail("this is a Wayland session");
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    ChooseFromProfileMenu(rig, KeyTab::kFollowFocus);
    const auto offered = lumo::MenuWnd::LastShownTexts();
    EXPECT_NE(std::find(offered.begin(), offered.end(),
                        rig.window->context().text(kTextFollowFocusUnavailable)),
              offered.end());
    const auto shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->message.find(u"Wayland"), std::u16string::npos);
    EXPECT_FALSE(rig.window->following_focus());
    EXPECT_EQ(rig.Config(kAppProfilesKey.data()), u"<none>");
    EXPECT_EQ(f.shared->starts, 0);

    // A source that fails to start: the reason in the status line, the keyboard untouched.
    f.shared->available = Status::Ok();
    f.shared->start = Status::Fail("the X server went away");
    CUIMessageBox::SetNextAnswer(1);
    ChooseFromProfileMenu(rig, KeyTab::kFollowFocus);
    EXPECT_FALSE(rig.window->following_focus());
    const auto failed = CUIMessageBox::LastShown();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->message.find(u"went away"), std::u16string::npos);
    EXPECT_EQ(rig.Config(kAppProfilesKey.data()), u"<none>");

    // A store that cannot take the setting: switching stays off.
    f.shared->start = Status::Ok();
    {
        LockedDatabase locked(rig.store().database_path());
        ASSERT_TRUE(locked.locked());
        EXPECT_FALSE(rig.window->SetFollowFocus(true));
    }
    EXPECT_FALSE(rig.window->following_focus());
    EXPECT_FALSE(MoveFocus(*f.shared, kEditor));
}

TEST(AppProfilesWindow, TheChooserStoresTheApplicationOfTheSelectedProfile) {
    FocusRig f;
    KeyboardRig& rig = f.rig;
    f.shared->applications = {kTerminal, {"steam_app_570", ""}};
    auto* list = rig.keys().controls().profiles;
    ASSERT_EQ(list->GetItemData(0), f.chosen);
    list->SetCurSel(0);

    // A running application picked from the list: its executable is stored.
    int rows = 0;
    AppChooserDlg::SetNextAction([&](AppChooserDlg& dlg) {
        rows = dlg.row_count();
        dlg.ChooseRow(0);
        dlg.Accept();
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"/usr/bin/xterm");
    EXPECT_EQ(list->GetItemDetail(0), u"xterm");  // the row says which application

    // A window class, typed with spaces around it.
    AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
        dlg.SetText(u"  steam_app_570 ");
        dlg.Accept();
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"steam_app_570");
    EXPECT_EQ(list->GetItemDetail(0), u"steam_app_570");

    // From the keyboard alone: the dialog opens on the running applications, Down picks the
    // first, and Enter in the box applies it.
    AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
        QWidget* focused = dlg.qwidget()->focusWidget();
        auto* box = dlg.qwidget()->findChild<QLineEdit*>();
        if (focused == nullptr || box == nullptr) {
            ADD_FAILURE() << "nothing has the focus, or the box is missing";
            dlg.EndModal(2);
            return;
        }
        QTest::keyClick(focused, Qt::Key_Down);
        EXPECT_EQ(box->text(), QString("/usr/bin/xterm"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"/usr/bin/xterm");

    // A program file chosen; then cancelled: nothing changes.
    SetNextFileDialogAnswer("/opt/game/bin/game");
    AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
        dlg.Browse();
        dlg.Accept();
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"/opt/game/bin/game");
    AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
        dlg.SetText(u"");
        dlg.EndModal(2);
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"/opt/game/bin/game");

    // Cleared: no application.
    AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
        dlg.SetText(u"");
        dlg.Accept();
    });
    ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"");
    EXPECT_EQ(list->GetItemDetail(0), u"");

    // A store that cannot be written: the reason is shown, the column keeps its value.
    {
        LockedDatabase locked(rig.store().database_path());
        ASSERT_TRUE(locked.locked());
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);
        AppChooserDlg::SetNextAction([](AppChooserDlg& dlg) {
            dlg.SetText(u"gimp");
            dlg.Accept();
        });
        ChooseFromProfileMenu(rig, KeyTab::kProfileApplication);
        EXPECT_TRUE(CUIMessageBox::LastShown());
    }
    EXPECT_EQ(rig.store().ReadProfileApp(f.chosen).value(), u"");
    EXPECT_TRUE(rig.keyboard->transactions().empty());  // switching is off: nothing was sent

    // The next start lists the profile's application too.
    ASSERT_TRUE(rig.store().WriteProfileApp(f.chosen, u"/opt/game/bin/game"));
    rig.Reopen();
    rig.Drain();
    ASSERT_EQ(rig.keys().controls().profiles->GetItemData(0), f.chosen);
    EXPECT_EQ(rig.keys().controls().profiles->GetItemDetail(0), u"game");
}

// End to end on an X server of the test's own: the X11 focus source, the window and its worker
// thread, and the simulated keyboard's key tables as two windows take the focus in turn.
TEST(AppProfilesWindow, UnderXTheKeyboardFollowsTheFocusedWindow) {
    test::ScopedXvfb server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedEnv display("DISPLAY", server.display());
    test::ScopedEnv session("XDG_SESSION_TYPE", "x11");
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    test::WindowManagerStandIn wm(server.display());
    ASSERT_TRUE(wm.connected());
    const auto editor = wm.Make("Gedit", true);
    const auto game = wm.Make("steam_app_570", false);
    const auto other = wm.Make("XTerm", false);

    KeyboardRig rig(
        [](ConfigStore& s) {
            AddWritingProfile(s, u"gedit");  // by the window class, ignoring case
            const Result<int> game = s.WriteNewProfile({0, u"Game", u"", kKeyProfileUser});
            ASSERT_TRUE(game);
            ASSERT_TRUE(s.WriteProfileApp(*game, u"steam_app_570"));
            KeyAssignment a;
            a.profile = *game;
            a.keyvalue = kCapsLock;
            a.macrotype = 1;
            a.macrovalue = 1;
            a.macrodesc = u"disable";
            ASSERT_TRUE(s.WriteKey(a));
            ASSERT_TRUE(WriteAppProfilesOn(s, kConfigProfile, true));
        },
        /*start_worker=*/true, &RealClock());
    ASSERT_TRUE(rig.window->following_focus());
    const int chosen = rig.store().ReadProfiles(kKeyProfileUser)->front().profile_id;
    const int writing = ProfileNamed(rig.store(), u"Writing");
    const int gameProfile = ProfileNamed(rig.store(), u"Game");
    const auto waitFor = [&](int profile) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (rig.window->WorkerSettled() && KeyboardHolds(rig, profile)) return true;
            QApplication::processEvents();
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    wm.Focus(editor);
    EXPECT_TRUE(waitFor(writing));
    wm.Focus(game);
    EXPECT_TRUE(waitFor(gameProfile));
    wm.Focus(other);
    EXPECT_TRUE(waitFor(chosen));
    wm.Focus(editor);
    EXPECT_TRUE(waitFor(writing));
    EXPECT_EQ(rig.window->context().key_profile.load(), chosen);
    EXPECT_TRUE(rig.window->JobErrors().empty());
}

}  // namespace
}  // namespace brevant::ui
