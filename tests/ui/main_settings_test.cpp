// The main window's settings button: the settings dialog and the update check, whose fetch runs
// off the window thread.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <future>

#include "app/keyboard_session.h"
#include "main/lighting_server_hooks.h"
#include "openrgb/sdk_keyboard_host.h"
#include "openrgb/sdk_test_client.h"
#include "app/startup.h"
#include "common/test_support.h"
#include "platform/brevant_version.h"
#include "platform/settings_key.h"
#include "platform/utf.h"
#include "sim/simulated_keyboard.h"
#include "ui/lumo/controls.h"
#include "ui/main_dlg.h"
#include "ui/main_sys_set_dlg.h"
#include "ui/message_box.h"
#include "ui/software_update_dlg.h"

namespace brevant::ui {
namespace {

// Processes events until the condition holds (or a generous limit passes).
bool WaitUntil(const std::function<bool()>& done) {
    // Polls in 10 ms slices of event processing for at most 10000 ms, then tests the condition
    // once more so a result that lands in the last slice still counts; false means the limit
    // passed.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A main window without keyboards over an installation whose catalogue names an update address.
class SettingsRig {
  public:
    // check is what the window runs to fetch the update answer, background turns on the check at
    // start, now fixes the wall clock, settings_file lets several rigs share one store, and adjust
    // edits the context before the window is built.
    explicit SettingsRig(std::function<UpdateCheckOutcome(const std::u16string&, bool)> check,
                         bool background = false, int64_t now = 1700000000,
                         const std::string& settings_file = "",
                         const std::function<void(MainContext&)>& adjust = nullptr)
        : settings(settings_file.empty() ? folder / "settings.ini" : settings_file) {
        // The catalogue's update address is the one the first test expects the check to receive.
        test::WriteFile(folder / "device.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device.config>\n"
                        "<Singledevice.info/>\n<upgrade.url>\n"
                        "<software url=\"http://127.0.0.1:9/updates/\"/>\n</upgrade.url>\n"
                        "</device.config>\n");
        // The language files back both the window's own text and the Text lookups the tests
        // compare against.
        std::filesystem::copy(test::SourceDataPath("language"), folder / "language");
        env.program_folder = folder.path();
        env.documents_data_folder = folder / "docs/";
        SessionOptions options;
        options.program_folder = env.program_folder;
        options.documents_folder = env.documents_data_folder;
        // Same language number that Text uses, so window text and expected text come from one
        // table.
        options.language_number = 1033;
        session = std::move(
            KeyboardSession::Open(options, std::make_unique<sim::SimTransport>()).value());
        MainContext context;
        context.env = &env;
        context.session = session.get();
        context.settings = &settings;
        // Any exit the window asks for does nothing, so the test process keeps running.
        context.exit_process = [](int) {};
        // Addresses the window would open are only recorded here.
        context.open_address = [this](const std::string& a) {
            opened.push_back(a);
            return Status::Ok();
        };
        context.open_first_tile_on_rescan = false;
        context.background_update_check = background;
        context.run_update_check = std::move(check);
        // The clock always reports the given time, which lets the daily check test pick times on
        // either side of the interval.
        context.wall_seconds = [now] { return now; };
        // adjust runs before the window exists, so anything it connects is in the context the
        // window is built from.
        if (adjust) adjust(context);
        window = std::make_unique<MainDlg>(context);
        window->Create(nullptr, "MainDlg", 0x96000000, 0, {0, 0, 1200, 720});
    }
    // The window is torn down explicitly before the session and settings it points at are
    // destroyed.
    ~SettingsRig() { window->DestroyWindow(); }
    // Looks up a string of the MAIN.DIALOG section in the English table.
    std::u16string Text(int number) {
        static const std::atomic<int> english{1033};
        return LanguageTable(env.program_folder, english).Lookup("MAIN.DIALOG", number);
    }

    test::TempDir folder;
    AppEnvironment env;
    SettingsKeyStore settings;
    std::unique_ptr<KeyboardSession> session;
    std::unique_ptr<MainDlg> window;
    std::vector<std::string> opened;
};

// A newer-version answer with no error text.
UpdateCheckOutcome Newer(const char16_t* version) {
    return {UpdateVerdict::kNewerVersion, version, ""};
}

TEST(MainSettings, TheButtonOpensTheDialogAndTheCheckNeverBlocksTheWindow) {
    test::TempDir config;
    // Points the config folder at a fresh directory, which is why the autostart box is expected
    // unchecked.
    test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    CUIMessageBox::ResetForTests();
    SoftwareUpdateDlg::ResetForTests();
    // The fetch blocks on this until the test releases it, showing the window keeps running while
    // the network is slow.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Counted atomically because the check runs on another thread.
    std::atomic<int> checks{0};
    std::u16string asked;
    SettingsRig rig([&](const std::u16string& address, bool interactive) {
        ++checks;
        asked = address;
        EXPECT_TRUE(interactive);
        released.wait();  // the network is slow
        return Newer(u"1.0.0.1\r\n");
    });
    bool inspected = false;
    // Clicking the settings button at the end of the test blocks until the dialog closes, so the
    // inspection runs from the dialog's event loop through this zero-delay timer.
    QTimer::singleShot(0, [&] {
        MainSysSetDlg* dialog = rig.window->SettingsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->header().title->GetTitle(), rig.Text(50));
        // The project's version as released, not the four fields the update check compares.
        EXPECT_EQ(dialog->GetControl(kSysSetVersionId)->GetTitle(),
                  u"ver: " + Utf8ToUtf16(kProgramVersion));
        EXPECT_FALSE(dialog->GetControlAs<lumo::CheckableControl>(kSysSetAutostartId)->GetCheck());
        dialog->DispatchNotification(kSysSetUpdateId, lumo::kNotifyClick, 0);
        // The fetch hangs, the window goes on: the button says it is checking.
        auto* button = dialog->GetControl(kSysSetUpdateId);
        EXPECT_FALSE(button->IsEnabled());
        EXPECT_EQ(button->GetTitle(), rig.Text(101));
        // First wait for the fetch to start on its thread, then process pending events to prove no
        // result is shown while it hangs.
        EXPECT_TRUE(WaitUntil([&] { return checks.load() == 1; }));
        QApplication::processEvents();
        EXPECT_FALSE(SoftwareUpdateDlg::LastShownVersion());
        // Preset answer so the update dialog returns without a user.
        SoftwareUpdateDlg::SetNextAnswer(2);
        // Releasing lets the fetch return; its result then reaches the window thread, which shows
        // the update dialog and restores the button.
        release.set_value();
        EXPECT_TRUE(WaitUntil([] { return SoftwareUpdateDlg::LastShownVersion().has_value(); }));
        EXPECT_TRUE(button->IsEnabled());
        EXPECT_EQ(button->GetTitle(), rig.Text(51));
        inspected = true;
        // Closing the dialog ends the blocking click at the end of the test.
        dialog->DoCancel();
    });
    // Control 37 is the settings button, the same control later read as an upgrade button.
    rig.window->DispatchNotification(37, lumo::kNotifyClick, 0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(rig.window->SettingsDialog(), nullptr);
    EXPECT_EQ(asked, u"http://127.0.0.1:9/updates/");
    // The version text reaches the update dialog unchanged, line break included.
    EXPECT_EQ(SoftwareUpdateDlg::LastShownVersion(), u"1.0.0.1\r\n");
    // The user asked: no update mark on the settings button.
    EXPECT_EQ(rig.window->GetControlAs<lumo::UpgradeButton>(37)->GetUpgradeStatus(), 0);
}

TEST(MainSettings, AnUpToDateAnswerIsShownOnlyToTheUserWhoAsked) {
    CUIMessageBox::ResetForTests();
    SettingsRig rig([](const std::u16string&, bool interactive) {
        // Only an interactive check gets the up-to-date verdict; a background one is silent.
        return UpdateCheckOutcome{interactive ? UpdateVerdict::kUpToDate : UpdateVerdict::kSilent,
                                  u"", "timed out"};
    });
    CUIMessageBox::SetNextAnswer(1);
    ASSERT_TRUE(rig.window->StartUpdateCheck(true));
    EXPECT_TRUE(WaitUntil([] { return CUIMessageBox::LastShown().has_value(); }));
    EXPECT_EQ(CUIMessageBox::LastShown()->title, rig.Text(54));
    // The error text "timed out" is not part of an up-to-date message.
    EXPECT_EQ(CUIMessageBox::LastShown()->message, rig.Text(53));

    CUIMessageBox::ResetForTests();
    ASSERT_TRUE(rig.window->StartUpdateCheck(false));
    // Waits for the background check to end, then delivers any queued result before checking that
    // no box was shown.
    EXPECT_TRUE(WaitUntil([&] { return !rig.window->UpdateCheckRunning(); }));
    QApplication::processEvents();
    EXPECT_FALSE(CUIMessageBox::LastShown());
}

TEST(MainSettings, ACheckThatCouldNotReachTheServerSaysWhy) {
    CUIMessageBox::ResetForTests();
    SettingsRig rig([](const std::u16string&, bool interactive) {
        return UpdateCheckOutcome{
            interactive ? UpdateVerdict::kCheckFailed : UpdateVerdict::kSilent, u"",
            "Could not resolve host: updates.example"};
    });
    CUIMessageBox::SetNextAnswer(1);
    ASSERT_TRUE(rig.window->StartUpdateCheck(true));
    EXPECT_TRUE(WaitUntil([] { return CUIMessageBox::LastShown().has_value(); }));
    EXPECT_EQ(CUIMessageBox::LastShown()->title, rig.Text(54));
    // For a failed check, the reason follows the message after a newline.
    EXPECT_EQ(CUIMessageBox::LastShown()->message,
              rig.Text(55) + u"\nCould not resolve host: updates.example");
}

TEST(MainSettings, TheCheckAtStartRunsOnceADayAndMarksTheSettingsButton) {
    std::atomic<int> checks{0};
    const auto check = [&](const std::u16string&, bool interactive) {
        EXPECT_FALSE(interactive);
        ++checks;
        return Newer(u"1.0.0.2");
    };
    // One settings file for all three rigs, so the stored time of the last check carries from one
    // start to the next.
    test::TempDir shared;
    const std::string file = shared / "settings.ini";
    // Trace: the start at first checks and stores first; at first + day - 1 less than an interval
    // has passed, so nothing runs; at exactly first + day the check runs again and stores that
    // time.
    const int64_t first = 1700000000, day = kUpdateCheckIntervalSeconds;
    {
        SoftwareUpdateDlg::ResetForTests();
        SoftwareUpdateDlg::SetNextAnswer(2);
        SettingsRig rig(check, true, first, file);
        EXPECT_TRUE(WaitUntil([] { return SoftwareUpdateDlg::LastShownVersion().has_value(); }));
        EXPECT_EQ(checks.load(), 1);
        // A background check that finds an update marks the settings button with 1, unlike the
        // asked-for check of the first test, which leaves 0.
        EXPECT_EQ(rig.window->GetControlAs<lumo::UpgradeButton>(37)->GetUpgradeStatus(), 1);
        EXPECT_EQ(ReadLastUpdateCheck(rig.settings), std::optional<int64_t>(first));
    }
    {
        // Later the same day: no check.
        SettingsRig rig(check, true, first + day - 1, file);
        // The decision to skip is made while the window is built, so no check is running just
        // after construction.
        EXPECT_FALSE(rig.window->UpdateCheckRunning());
        QApplication::processEvents();
        EXPECT_EQ(checks.load(), 1);
        EXPECT_EQ(rig.window->GetControlAs<lumo::UpgradeButton>(37)->GetUpgradeStatus(), 0);
    }
    {
        SoftwareUpdateDlg::ResetForTests();
        SoftwareUpdateDlg::SetNextAnswer(2);
        SettingsRig rig(check, true, first + day, file);
        EXPECT_TRUE(WaitUntil([] { return SoftwareUpdateDlg::LastShownVersion().has_value(); }));
        EXPECT_EQ(checks.load(), 2);
        EXPECT_EQ(ReadLastUpdateCheck(rig.settings), std::optional<int64_t>(first + day));
    }
}

// The lighting server's box: off by default; on, it serves and is stored; when the server cannot
// start the user is told why and the box stays off, nothing stored.
TEST(MainSettings, TheLightingServerBoxServesAndIsKeptOnlyWhenItStarted) {
    test::TempDir config;
    test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    CUIMessageBox::ResetForTests();
    // A port taken by another program, for the failure.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    SdkListenAddress listen;
    // The server is told to use the held port, so its first start must fail.
    listen.port = ntohs(address.sin_port);

    const std::string settings_file = config / "settings.ini";
    const SettingsKeyStore settings(settings_file);
    std::unique_ptr<SdkKeyboardHost> host;
    MainDlg* main_window = nullptr;
    // No update function is given, and the background check is off.
    SettingsRig rig(nullptr, false, 1700000000, settings_file, [&](MainContext& context) {
        host = std::make_unique<SdkKeyboardHost>(*context.session);
        // The window is not built yet while adjust runs, so the hook reads the pointer set just
        // after construction.
        ConnectLightingServer(context, *host, settings, [&] { return main_window; }, listen);
    });
    main_window = rig.window.get();
    EXPECT_FALSE(ReadLightingServerSetting(rig.settings));

    // Flips the box, sends the click and reports whether the box kept its new state; a failed
    // start turns it back.
    const auto click_box = [&](bool expected_before) {
        bool clicked = false;
        QTimer::singleShot(0, [&] {
            MainSysSetDlg* dialog = rig.window->SettingsDialog();
            ASSERT_NE(dialog, nullptr);
            auto* box = dialog->GetControlAs<lumo::CheckableControl>(kSysSetLightingServerId);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->GetTitle(), rig.Text(56));
            EXPECT_EQ(box->GetCheck(), expected_before);
            box->SetCheck(!expected_before);
            dialog->DispatchNotification(kSysSetLightingServerId, lumo::kNotifyClick, 0);
            clicked = box->GetCheck() != expected_before;
            dialog->DoCancel();
        });
        rig.window->DispatchNotification(37, lumo::kNotifyClick, 0);
        return clicked;
    };

    // The port is taken: said, and nothing changes.
    CUIMessageBox::SetNextAnswer(1);
    EXPECT_FALSE(click_box(false));
    ASSERT_TRUE(CUIMessageBox::LastShown().has_value());
    // rfind at position 0 returning 0 means the message starts with Text(103).
    EXPECT_EQ(CUIMessageBox::LastShown()->message.rfind(rig.Text(103), 0), 0u);
    EXPECT_NE(CUIMessageBox::LastShown()->message.find(u"another program already uses port"),
              std::u16string::npos)
        << Utf16ToUtf8(CUIMessageBox::LastShown()->message);
    EXPECT_FALSE(host->running());
    EXPECT_FALSE(ReadLightingServerSetting(rig.settings));

    // Free again: it serves, and the choice is kept.
    ::close(taken);
    CUIMessageBox::ResetForTests();
    EXPECT_TRUE(click_box(false));
    EXPECT_FALSE(CUIMessageBox::LastShown().has_value());
    EXPECT_TRUE(host->running());
    EXPECT_TRUE(ReadLightingServerSetting(rig.settings));
    {
        // The client is closed at the end of this block, before the box is turned off.
        test::TestClient client(listen.port);
        EXPECT_TRUE(client.connected());
        EXPECT_EQ(client.Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
    }
    // Off: no longer served, and kept off.
    EXPECT_TRUE(click_box(true));
    EXPECT_FALSE(host->running());
    EXPECT_FALSE(ReadLightingServerSetting(rig.settings));
    // Once stopped, nothing accepts connections on the port.
    EXPECT_FALSE(test::TestClient(listen.port).connected());
}

}  // namespace
}  // namespace brevant::ui
