#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/keyboard_session.h"
#include "app/paths.h"
#include "common/test_support.h"
#include "main/lighting_server_hooks.h"
#include "openrgb/sdk_test_client.h"
#include "device/hid_device_manager.h"
#include "platform/clock.h"
#include "platform/shell_open.h"
#include "platform/utf.h"
#include "sim/simulated_keyboard.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/sim_keyboard_dlg.h"

namespace brevant::ui {
namespace {

struct Device {
    uint16_t pid;
    bool plugged;
};

// A fixture installation: device.xml with one entry per device (vid 3EB5, pid as given), the
// shipped language files, and simulated keyboards for the plugged ones.
class MainWindowRig {
  public:
    using Opener = std::function<Status(const std::string&)>;
    // open: what opening an address gives (recorded in `opened` either way); it succeeds when
    // left out.
    // open_keyboard: rescans open the first tile's keyboard window, as they do in the program;
    // off for the tests of the device list itself.
    // program_warning: what the program runs without, as start-up hands it to the window.
    // adjust: changes to the window's context before the window is made.
    explicit MainWindowRig(const std::vector<Device>& devices, Opener open = nullptr,
                           bool open_keyboard = false, std::string program_warning = "",
                           const std::function<void(MainContext&)>& adjust = nullptr) {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device.config>\n<Singledevice.info>\n";
        for (size_t i = 0; i < devices.size(); ++i) {
            char pid[8];
            std::snprintf(pid, sizeof(pid), "%04x", devices[i].pid);
            const std::string n = std::to_string(i);
            xml += "<device name=\"Keyboard " + n + "\" type=\"1\" vid=\"3eb5\" pid=\"" + pid +
                   "\" identify=\"Kb" + n + "\" image=\"kb" + n + ".png\" image_none=\"kb" + n +
                   "_none.png\"/>\n";
            if (devices[i].plugged) {
                sim::SimIdentity id;
                id.pid = devices[i].pid;
                id.serial = "S" + n;
                keyboards.push_back(std::make_shared<sim::SimulatedKeyboard>(id));
            }
        }
        xml +=
            "</Singledevice.info>\n<main.button>\n<website show=\"1\" "
            "data=\"https://www.brevant.example/\"/>\n"
            "<store show=\"0\" "
            "data=\"https://store.brevant.example/\"/>\n</main.button>\n</device.config>\n";
        test::WriteFile(folder / "device.xml", xml);
        std::filesystem::copy(test::SourceDataPath("language"), folder / "language");
        env.program_folder = folder.path();
        env.documents_data_folder = folder / "docs/";
        auto owned = std::make_unique<sim::SimTransport>();
        for (const auto& keyboard : keyboards) owned->Add(keyboard);
        transport = owned.get();
        SessionOptions options;
        options.program_folder = env.program_folder;
        options.documents_folder = env.documents_data_folder;
        options.language_number = 1033;
        session = std::move(KeyboardSession::Open(options, std::move(owned)).value());
        context.env = &env;
        context.session = session.get();
        context.settings = &settings;
        context.simulated = keyboards.empty() ? nullptr : keyboards.front();
        context.exit_process = [this](int code) { exit_codes.push_back(code); };
        context.open_address = [this, open](const std::string& a) {
            opened.push_back(a);
            return open ? open(a) : Status::Ok();
        };
        context.open_first_tile_on_rescan = open_keyboard;
        context.keyboard_clock = &clock;
        context.program_warning = program_warning;
        if (adjust) adjust(context);
        window = std::make_unique<MainDlg>(context);
        window->Create(nullptr, "MainDlg", 0x96000000, 0, {0, 0, 1200, 720});
    }
    ~MainWindowRig() { window->DestroyWindow(); }

    // Shows the window and gives it the keyboard.
    void Activate() {
        window->Show(lumo::kShowNormal);
        window->qwidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->qwidget()));
    }

    lumo::CDeviceCtrl* Tile(int i) {
        return window->GetControlAs<lumo::CDeviceCtrl>(kFirstTileId + i);
    }
    // Lets the rescan timer run out.
    void WaitForRescan() {
        QElapsedTimer clock;
        clock.start();
        while (window->RescanPending() && clock.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(window->RescanPending());
    }

    test::TempDir folder;
    ManualClock clock;
    AppEnvironment env;
    SettingsKeyStore settings{folder / "settings.ini"};
    std::vector<std::shared_ptr<sim::SimulatedKeyboard>> keyboards;
    sim::SimTransport* transport = nullptr;  // owned by the session
    std::unique_ptr<KeyboardSession> session;
    MainContext context;
    std::unique_ptr<MainDlg> window;
    std::vector<int> exit_codes;
    std::vector<std::string> opened;
};

TEST(MainWindow, TilesShowConnectedEntriesFirst) {
    struct Case {
        const char* name;
        std::vector<Device> devices;
        std::vector<int> tile_entries;  // entry per tile, -1 hidden
        std::vector<int> statuses;
    } cases[] = {
        {"empty catalogue", {}, {-1, -1, -1, -1}, {0, 0, 0, 0}},
        {"one connected", {{0x0930, true}}, {0, -1, -1, -1}, {1, 0, 0, 0}},
        {"second of two connected",
         {{0x0930, false}, {0x0931, true}},
         {1, 0, -1, -1},
         {1, 0, 0, 0}},
        {"five, the fourth connected: the fifth gets no tile",
         {{0x0930, false}, {0x0931, false}, {0x0932, false}, {0x0933, true}, {0x0934, false}},
         {3, 0, 1, 2},
         {1, 0, 0, 0}},
        {"two plugged: only the first interface found counts",
         {{0x0930, true}, {0x0931, true}},
         {0, 1, -1, -1},
         {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig(c.devices);
        for (int tile = 0; tile < kTileCount; ++tile) {
            SCOPED_TRACE(tile);
            EXPECT_EQ(rig.window->EntryOnTile(tile), c.tile_entries[tile]);
            EXPECT_EQ(rig.Tile(tile)->IsVisible(), c.tile_entries[tile] >= 0);
            EXPECT_EQ(rig.Tile(tile)->GetStatus(), c.statuses[tile]);
            const int entry = c.tile_entries[tile];
            if (entry < 0) continue;
            const std::string n = std::to_string(entry);
            EXPECT_EQ(rig.Tile(tile)->GetDeviceImage(),
                      c.statuses[tile] ? "device/kb" + n + ".png" : "device/kb" + n + "_none.png");
            EXPECT_EQ(rig.Tile(tile)->GetTitle(),
                      u"Keyboard " + std::u16string(n.begin(), n.end()));
        }
    }
}

TEST(MainWindow, UnplugAndReplugUpdateTheTileAfterOneRescan) {
    MainWindowRig rig({{0x0930, true}});
    ASSERT_EQ(rig.window->entries()[0].device_index, 0);
    const int opensBefore = rig.transport->opens();

    rig.window->SetSimulatedPlugged(false);  // three interfaces: three events
    EXPECT_TRUE(rig.window->RescanPending());
    EXPECT_EQ(rig.Tile(0)->GetStatus(), 1) << "nothing changes before the wait is over";
    rig.WaitForRescan();
    EXPECT_EQ(rig.window->entries()[0].connected, 0);
    EXPECT_EQ(rig.window->entries()[0].device_index, -1);
    EXPECT_EQ(rig.Tile(0)->GetStatus(), 0);
    EXPECT_EQ(rig.Tile(0)->GetDeviceImage(), "device/kb0_none.png");
    EXPECT_EQ(rig.transport->opens(), opensBefore) << "an unplugged keyboard is not opened";

    rig.window->SetSimulatedPlugged(true);
    rig.WaitForRescan();
    EXPECT_EQ(rig.window->entries()[0].connected, 1);
    EXPECT_EQ(rig.window->entries()[0].device_index, 0);
    EXPECT_EQ(rig.Tile(0)->GetStatus(), 1);
    // One rescan for the three events: the boot interface tried, the configuration one opened.
    EXPECT_EQ(rig.transport->opens(), opensBefore + 2);
}

TEST(MainWindow, EventsOfOtherDevicesCauseNoRescan) {
    MainWindowRig rig({{0x0930, true}});
    rig.window->DeliverDeviceChange(
        {kDeviceArrival, kDeviceTypeInterface, HidInterfaceName(0x046D, 0xC52B, 0, "hidraw9")});
    rig.window->DeliverDeviceChange(
        {kDeviceArrival, kDeviceTypeInterface, HidInterfaceName(0x3EB5, 0x0930, 1, "hidraw9")});
    EXPECT_FALSE(rig.window->RescanPending());
    rig.window->DeliverDeviceChange(
        {kDeviceArrival, kDeviceTypeInterface, HidInterfaceName(0x3EB5, 0x0930, 0, "hidraw9")});
    EXPECT_TRUE(rig.window->RescanPending());
}

TEST(MainWindow, LanguageChangeReloadsTitleAndTooltipsAndIsStored) {
    MainWindowRig rig({{0x0930, true}});
    EXPECT_EQ(rig.window->GetWindowTitle(), u"Brevant Driver");
    EXPECT_EQ(rig.window->GetControl(34)->GetTooltip(), u"Close");
    rig.window->SendMessage(kMsgLanguageChange, 100, 2052);
    EXPECT_EQ(rig.env.language_number, 2052);
    EXPECT_EQ(rig.window->GetWindowTitle(), u"Brevant 驱动程序");
    EXPECT_EQ(rig.window->GetControl(33)->GetTitle(), u"Brevant 驱动程序");
    EXPECT_EQ(rig.window->GetControl(34)->GetTooltip(), u"关闭");
    EXPECT_EQ(rig.window->GetControl(41)->GetTooltip(), u"官方网站");
    EXPECT_EQ(rig.settings.QueryString(u"SOFTWARE\\Brevant Driver", u"LCID"), u"2052");
    // Qt's own windows (the file dialogs) speak the interface language too, and English again.
    const auto fileName = [] { return QCoreApplication::translate("QFileDialog", "File &name:"); };
    EXPECT_NE(fileName(), QStringLiteral("File &name:"));
    rig.window->SendMessage(kMsgLanguageChange, 100, 1028);
    EXPECT_NE(fileName(), QStringLiteral("File &name:"));
    rig.window->SendMessage(kMsgLanguageChange, 100, 1033);
    EXPECT_EQ(fileName(), QStringLiteral("File &name:"));
}

TEST(MainWindow, ButtonsTrayAndEndOfProgram) {
    MainWindowRig rig({{0x0930, true}});
    // The catalogue hides the store button and shows the website button.
    EXPECT_FALSE(rig.window->GetControl(40)->IsVisible());
    EXPECT_TRUE(rig.window->GetControl(41)->IsVisible());
    rig.window->Show(lumo::kShowShow);
    auto* website = rig.window->GetControl(41)->widget();
    QTest::mouseClick(website, Qt::LeftButton, {}, website->rect().center());
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://www.brevant.example/"});

    // The close button hides to the tray, or minimises where there is no tray.
    auto* close = rig.window->GetControl(34)->widget();
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    if (rig.window->HasTray()) {
        EXPECT_FALSE(rig.window->IsWindowVisible());
    } else {
        EXPECT_TRUE(rig.window->IsMinimized());
    }
    rig.window->SendMessage(kMsgTrayCallback, 109, 513);
    EXPECT_TRUE(rig.window->IsWindowVisible());
    EXPECT_FALSE(rig.window->IsMinimized());

    // The tray menu offers one item; choosing it ends the program with 0.
    lumo::MenuWnd::SetNextChoice(kTrayExitCommand);
    rig.window->SendMessage(kMsgTrayCallback, 109, 517);
    EXPECT_EQ(lumo::MenuWnd::LastShownTexts(), std::vector<std::u16string>{u"Exit"});
    EXPECT_EQ(rig.exit_codes, std::vector<int>{0});
    rig.window->SendMessage(kMsgEndProgram, 0, 609);
    EXPECT_EQ(rig.exit_codes.size(), 1u) << "1091 ends the program only with 610";
    rig.window->SendMessage(kMsgEndProgram, 0, 610);
    EXPECT_EQ(rig.exit_codes, (std::vector<int>{0, 0}));
}

QString Focused() {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w->objectName() : QString();
}

void Press(int key, Qt::KeyboardModifiers modifiers = {}) {
    // Through the window with the focus, as the platform delivers keys.
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

TEST(MainWindow, TabEnterAndEscapeAloneReachAndUseTheWindow) {
    MainWindowRig rig({{0x0930, true}, {0x0931, false}});
    rig.Activate();
    EXPECT_EQ(Focused(), "CDeviceCtrl44") << "the keyboard starts on the first tile";
    // Reading order: the header's buttons (the store is hidden), the tiles, the footer's button.
    const QStringList round = {"CDeviceCtrl45",   "MButton60",      "CImageButton41",
                               "UpgradeButton37", "CImageButton36", "CImageButton35",
                               "CImageButton34",  "CDeviceCtrl44"};
    QStringList visited;
    for (int i = 0; i < round.size(); ++i) {
        Press(Qt::Key_Tab);
        visited << Focused();
    }
    EXPECT_EQ(visited, round);

    // Enter on the website button opens the address; Escape leaves the main window as it is.
    while (Focused() != "CImageButton41") Press(Qt::Key_Tab);
    Press(Qt::Key_Return);
    EXPECT_EQ(rig.opened, std::vector<std::string>{"https://www.brevant.example/"});
    Press(Qt::Key_Escape);
    EXPECT_TRUE(rig.window->IsWindowVisible());
    EXPECT_FALSE(rig.window->IsMinimized());

    // Space on the menu button opens the window menu; its exit ends the program.
    while (Focused() != "CImageButton36") Press(Qt::Key_Tab);
    lumo::MenuWnd::SetNextChoice(kTrayExitCommand);
    Press(Qt::Key_Space);
    EXPECT_EQ(lumo::MenuWnd::LastShownTexts(), std::vector<std::u16string>{u"Exit"});
    EXPECT_EQ(rig.exit_codes, std::vector<int>{0});
}

TEST(MainWindow, WithoutATrayTheWindowOffersAWayToQuit) {
    MainWindowRig rig({{0x0930, true}});
    ASSERT_FALSE(rig.window->HasTray()) << "the offscreen platform has no tray";
    rig.Activate();
    auto* menuButton = rig.window->GetControl(kMenuButtonId);
    ASSERT_NE(menuButton, nullptr);
    EXPECT_TRUE(menuButton->widget()->isVisible());
    EXPECT_EQ(menuButton->GetTooltip(), u"Menu");

    // Dismissing the menu changes nothing; its Exit item, or Ctrl+Q, ends the program.
    auto click = [&] {
        QTest::mouseClick(menuButton->widget(), Qt::LeftButton, {},
                          menuButton->widget()->rect().center());
    };
    lumo::MenuWnd::SetNextChoice(0);
    click();
    EXPECT_TRUE(rig.exit_codes.empty());
    lumo::MenuWnd::SetNextChoice(kTrayExitCommand);
    click();
    EXPECT_EQ(lumo::MenuWnd::LastShownTexts(), std::vector<std::u16string>{u"Exit"});
    EXPECT_EQ(rig.exit_codes, std::vector<int>{0});
    QTest::keyClick(rig.window->qwidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(rig.exit_codes, (std::vector<int>{0, 0}));
}

// The real opener with a PATH where no xdg-open can be found.
Status OpenWithoutXdgOpen(const std::string& address) {
    test::TempDir emptyBin;
    const char* before = std::getenv("PATH");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("PATH", emptyBin.path().c_str(), 1);
    const Status status = TryShellOpen(address);
    ::setenv("PATH", saved.c_str(), 1);
    return status;
}

TEST(MainWindow, LinkButtonsSayWhyAnAddressCannotBeOpened) {
    struct Case {
        const char* name;
        MainWindowRig::Opener open;
        std::u16string says;  // empty: no message box
    } cases[] = {
        {"the opener started", [](const std::string&) { return Status::Ok(); }, u""},
        {"the opener could not start",
         [](const std::string&) {
             return Status::Fail("xdg-open could not be started: Permission denied");
         },
         u"xdg-open could not be started: Permission denied"},
        {"no xdg-open installed", OpenWithoutXdgOpen, u"xdg-open, from the xdg-utils package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig({{0x0930, true}}, c.open);
        rig.window->Show(lumo::kShowShow);
        CUIMessageBox::ResetForTests();
        CUIMessageBox::SetNextAnswer(1);  // answers a box shown by mistake too
        auto* website = rig.window->GetControl(41)->widget();
        QTest::mouseClick(website, Qt::LeftButton, {}, website->rect().center());
        EXPECT_EQ(rig.opened, std::vector<std::string>{"https://www.brevant.example/"});
        const auto shown = CUIMessageBox::LastShown();
        if (c.says.empty()) {
            EXPECT_FALSE(shown.has_value());
        } else {
            ASSERT_TRUE(shown.has_value());
            EXPECT_EQ(shown->title, u"Official website");
            EXPECT_EQ(shown->message.find(u"This address could not be opened:"), 0u);
            EXPECT_NE(shown->message.find(u"https://www.brevant.example/"), std::u16string::npos);
            EXPECT_NE(shown->message.find(c.says), std::u16string::npos);
            EXPECT_EQ(shown->button_texts, std::vector<std::u16string>{u"OK"});
        }
        CUIMessageBox::ResetForTests();
    }
}

TEST(MainWindow, WhatTheProgramRunsWithoutIsInEveryStatusLine) {
    const struct {
        const char* name;
        std::string warning;
    } cases[] = {
        {"the lock was taken", ""},
        {"a link in place of the lock file",
         "Running without the single-instance lock: the lock file /run/Brevant Driver.lock is "
         "a symbolic link, which is not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true, c.warning);
        EXPECT_EQ(rig.window->StatusLineText(), Utf8ToUtf16(c.warning));
        KeyboardDlg* keyboard = rig.window->KeyboardWindow(0);
        ASSERT_NE(keyboard, nullptr);
        const std::vector<std::string> errors = keyboard->JobErrors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), c.warning), c.warning.empty() ? 0 : 1);
    }
}

TEST(MainWindow, TilesOpenOneKeyboardWindowThatFollowsRescans) {
    MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true);
    // The start's rescan opened the first tile's keyboard.
    KeyboardDlg* opened = rig.window->KeyboardWindow(0);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->IsWindowVisible());
    const int index = opened->device_index();
    EXPECT_GE(index, 0);

    // Back to the device list, then a click on the tile shows the same window again.
    opened->controls().home->Notify(lumo::kNotifyClick);
    EXPECT_FALSE(opened->IsWindowVisible());
    rig.window->DispatchNotification(kFirstTileId, lumo::kNotifyClick, 0);
    EXPECT_EQ(rig.window->KeyboardWindow(0), opened);
    EXPECT_TRUE(opened->IsWindowVisible());

    // Unplugged: the window hides with no device; plugged again: the same window returns.
    rig.keyboards[0]->Unplug();
    rig.window->Rescan();
    EXPECT_EQ(opened->device_index(), -1);
    EXPECT_FALSE(opened->IsWindowVisible());
    rig.keyboards[0]->Plug();
    rig.window->Rescan();
    EXPECT_EQ(rig.window->KeyboardWindow(0), opened);
    EXPECT_GE(opened->device_index(), 0);
    EXPECT_TRUE(opened->IsWindowVisible());
}

// Made larger (resized, maximised, tiled), the main window's keyboard window fills it, and so
// does its page area: the tabs' pictures and lists take the room. The device list does not
// show beside or below it.
TEST(MainWindow, TheKeyboardWindowFillsTheMainWindowAtEverySize) {
    MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true);
    KeyboardDlg* keyboard = rig.window->KeyboardWindow(0);
    ASSERT_NE(keyboard, nullptr);
    QWidget* main = rig.window->qwidget();
    EXPECT_EQ(keyboard->qwidget()->geometry(), main->rect());
    auto* keys = static_cast<KeyTab*>(keyboard->Page(kb::kTabKeys));
    ASSERT_NE(keys, nullptr);
    const lumo::KeyboardCtrl* picture = keys->controls().keyboard;
    const int picture_width = picture->GetRect().width();
    for (const QSize size : {QSize(1600, 1000), QSize(1920, 1080), QSize(1200, 720)}) {
        SCOPED_TRACE(size.width());
        main->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(keyboard->qwidget()->geometry(), QRect(QPoint(0, 0), size));
        if (size.width() > 1200) {
            EXPECT_GT(picture->GetRect().width(), picture_width);
        } else {
            EXPECT_EQ(picture->GetRect().width(), picture_width);
        }
    }
}

// Run by the small-screen tests, on a 1366×768 screen at 150 % and 200 %: the main window and
// its keyboard window fit the screen, and the pages scroll.
TEST(SmallScreen, TheWindowsFitTheScreenAndThePagesScroll) {
    const QSize room = QApplication::primaryScreen()->availableGeometry().size();
    if (room.width() >= 1200 && room.height() >= 720) {
        ASSERT_EQ(std::getenv("BREVANT_SMALL_SCREEN"), nullptr)
            << "the small screen asked for is " << room.width() << "x" << room.height();
        GTEST_SKIP() << "the screen is not small; the small-screen runs name a small one";
    }
    MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true);
    QWidget* main = rig.window->qwidget();
    EXPECT_LE(main->width(), room.width());
    EXPECT_LE(main->height(), room.height());
    EXPECT_LE(main->minimumWidth(), room.width());
    EXPECT_LE(main->minimumHeight(), room.height());
    KeyboardDlg* keyboard = rig.window->KeyboardWindow(0);
    ASSERT_NE(keyboard, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(keyboard->qwidget()->geometry(), main->rect());
    const auto& c = keyboard->controls();
    EXPECT_TRUE(c.page_scroll[0]->isVisible());
    EXPECT_TRUE(c.page_scroll[1]->isVisible());
    EXPECT_TRUE(main->rect().contains(c.page_scroll[1]->geometry()));
}

TEST(MainWindow, ATileOfAKeyboardThatIsNotConnectedOpensNothing) {
    MainWindowRig rig({{0x0930, false}}, nullptr, /*open_keyboard=*/true);
    EXPECT_EQ(rig.window->OpenKeyboard(0), nullptr);
    EXPECT_EQ(rig.window->KeyboardWindow(0), nullptr);
}

TEST(MainWindow, ATileOfAKeyboardThisUserMayNotOpenSaysSoAndWhatToDo) {
    MainWindowRig rig({{0x0930, true}});
    rig.keyboards[0]->SetAccessDenied(true);
    rig.window->SetSimulatedPlugged(false);
    rig.WaitForRescan();
    rig.window->SetSimulatedPlugged(true);  // plugged in again, still without access
    rig.WaitForRescan();
    const auto& entry = rig.window->entries()[0];
    EXPECT_EQ(entry.connected, 0);
    EXPECT_EQ(entry.denied_path, rig.keyboards[0]->PathOf(0));
    EXPECT_EQ(rig.Tile(0)->GetStatus(), 0);
    const std::string tip = Utf16ToUtf8(rig.Tile(0)->GetTooltip());
    EXPECT_NE(tip.find(entry.denied_path), std::string::npos) << tip;
    EXPECT_NE(tip.find("70-brevant-keyboard.rules"), std::string::npos) << tip;

    // A click says what to do instead of opening nothing.
    CUIMessageBox::ResetForTests();
    CUIMessageBox::SetNextAnswer(1);
    rig.window->DispatchNotification(kFirstTileId, lumo::kNotifyClick, 0);
    const auto shown = CUIMessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(Utf16ToUtf8(shown->message).find("plug it in again"), std::string::npos);
    EXPECT_EQ(rig.window->KeyboardWindow(0), nullptr);

    // With access, the tile is an ordinary connected keyboard again.
    rig.keyboards[0]->SetAccessDenied(false);
    rig.window->SetSimulatedPlugged(false);
    rig.WaitForRescan();
    EXPECT_TRUE(rig.window->entries()[0].denied_path.empty());
    EXPECT_TRUE(rig.Tile(0)->GetTooltip().empty());
    rig.window->SetSimulatedPlugged(true);
    rig.WaitForRescan();
    EXPECT_EQ(rig.Tile(0)->GetStatus(), 1);
}

TEST(MainWindow, TheSimulatorMenuUnplugsAndPlugsTheKeyboardAndShowsItsLights) {
    MainWindowRig rig({{0x0930, true}});
    rig.Activate();
    EXPECT_EQ(rig.window->SimulatedKeyboardWindow(), nullptr) << "made only when asked for";
    QWidget* button = rig.window->GetControl(kSimulatorButtonId)->widget();
    auto choose = [&](int command) {
        lumo::MenuWnd::SetNextChoice(command);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    const auto& keyboard = rig.keyboards[0];

    // The lights' window opens, and comes back after its close button and after Esc.
    choose(kSimulatorLightsCommand);
    EXPECT_EQ(lumo::MenuWnd::LastShownTexts(),
              (std::vector<std::u16string>{u"Unplug the simulated keyboard",
                                           u"Show the simulated keyboard's lights"}));
    SimKeyboardDlg* lights = rig.window->SimulatedKeyboardWindow();
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE(lights->IsWindowVisible());
    EXPECT_EQ(lights->GetWindowTitle(), u"Simulated keyboard");
    QWidget* close = lights->GetControl(SimKeyboardDlg::kCloseId)->widget();
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_FALSE(lights->IsWindowVisible());
    choose(kSimulatorLightsCommand);
    EXPECT_EQ(rig.window->SimulatedKeyboardWindow(), lights) << "the same window again";
    EXPECT_TRUE(lights->IsWindowVisible());
    QTest::keyClick(lights->qwidget(), Qt::Key_Escape);
    EXPECT_FALSE(lights->IsWindowVisible());
    choose(kSimulatorLightsCommand);
    EXPECT_TRUE(lights->IsWindowVisible());

    // Unplugging: the keyboard goes, the system's events come, the lights go dark, and the menu
    // offers to plug it in again; a dismissed menu changes nothing.
    choose(kSimulatorPlugCommand);
    EXPECT_FALSE(keyboard->plugged());
    EXPECT_TRUE(rig.window->RescanPending());
    lights->Refresh();
    EXPECT_EQ(lights->StatusText(), u"Unplugged");
    choose(0);
    EXPECT_EQ(lumo::MenuWnd::LastShownTexts().front(), u"Plug in the simulated keyboard");
    EXPECT_FALSE(keyboard->plugged());
    choose(kSimulatorPlugCommand);
    EXPECT_TRUE(keyboard->plugged());

    // The lights leave the focus where it was; Ctrl+Shift+U still pulls the cable, in front of
    // either window.
    EXPECT_TRUE(rig.window->qwidget()->isActiveWindow());
    lights->qwidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(lights->qwidget()));
    QTest::keyClick(lights->qwidget(), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(keyboard->plugged());
    rig.Activate();
    QTest::keyClick(rig.window->qwidget(), Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(keyboard->plugged());
}

}  // namespace
}  // namespace brevant::ui

namespace brevant::ui {
namespace {

TEST(MainWindow, QuittingLetsTheTransferUnderWayFinish) {
    MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true);
    KeyboardDlg* keyboard = rig.window->OpenKeyboard(0);
    ASSERT_NE(keyboard, nullptr);
    for (int i = 0; i < 5000 && keyboard->commands_run() < 3; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    rig.keyboards[0]->SetSendDelayMs(5);  // the key tables take a while
    rig.keyboards[0]->ClearLog();
    keyboard->context().queue.Append(kUploadKeyMap);
    for (int i = 0; i < 5000 && keyboard->running_command() != kUploadKeyMap; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(keyboard->running_command(), kUploadKeyMap);
    rig.window->SendMessage(kMsgEndProgram, 0, 610);  // the tray menu's exit, as Ctrl+Q
    EXPECT_EQ(rig.exit_codes, std::vector<int>{0});
    // Both layers went out whole before the program would have ended.
    EXPECT_TRUE(rig.keyboards[0]->key_table(0).finished);
    EXPECT_TRUE(rig.keyboards[0]->key_table(1).finished);
}

// The program's own shutdown order: the main window goes, then the session with the devices
// and stores. A job that outlasts the keyboard window's wait must have ended before that: the
// transfer is complete and nothing it uses is freed under it (AddressSanitizer sees the rest).
TEST(MainWindow, ClosingDuringAJobLongerThanTheWaitFinishesItBeforeTheSessionGoes) {
    MainWindowRig rig({{0x0930, true}}, nullptr, /*open_keyboard=*/true);
    KeyboardDlg* keyboard = rig.window->OpenKeyboard(0);
    ASSERT_NE(keyboard, nullptr);
    for (int i = 0; i < 5000 && keyboard->commands_run() < 3; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // Some forty reports of 60 ms: longer than the window's own wait of one second.
    rig.keyboards[0]->SetSendDelayMs(60);
    rig.keyboards[0]->ClearLog();
    keyboard->context().queue.Append(kUploadKeyMap);
    for (int i = 0; i < 5000 && keyboard->running_command() != kUploadKeyMap; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(keyboard->running_command(), kUploadKeyMap);
    rig.window->DestroyWindow();
    rig.session.reset();
    EXPECT_TRUE(rig.keyboards[0]->key_table(0).finished);
    EXPECT_TRUE(rig.keyboards[0]->key_table(1).finished);
}

// The lighting server follows the keyboards: a client is told when one comes or goes, and a
// keyboard whose window opens is served through that window's controller, whose status line
// then names the client lighting it.
TEST(MainWindow, TheLightingServerServesTheKeyboardsAsTheyComeAndGo) {
    test::TempDir config;
    const SettingsKeyStore settings(config / "settings.ini");
    std::unique_ptr<SdkKeyboardHost> host;
    MainDlg* main_window = nullptr;
    SdkListenAddress listen;
    listen.port = 0;
    MainWindowRig rig({{0x0930, true}}, nullptr, false, "", [&](MainContext& context) {
        // With its layout, the keyboard has LEDs to describe.
        std::filesystem::copy(test::SourceDataPath("KeyboardLayout.xml"),
                              std::filesystem::path(context.env->program_folder) /
                                  "KeyboardLayout.xml");
        host = std::make_unique<SdkKeyboardHost>(*context.session);
        ConnectLightingServer(context, *host, settings, [&] { return main_window; }, listen);
    });
    main_window = rig.window.get();
    ASSERT_TRUE(rig.context.set_lighting_server(true).ok());
    ASSERT_TRUE(host->running());

    test::TestClient client(host->listening().port);
    ASSERT_EQ(client.Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
    ASSERT_TRUE(client.Send(0, SdkSetClientName{"Desk lights"}));
    // The count once every notice of a change before it was read.
    const auto count = [&]() -> std::optional<uint32_t> {
        if (!client.Send(0, SdkRequestControllerCount{})) return std::nullopt;
        for (;;) {
            auto packet = client.Read();
            if (!packet) return std::nullopt;
            if (packet->header.id == static_cast<uint32_t>(SdkPacketId::kDeviceListUpdated)) {
                continue;
            }
            SdkReader reader(packet->data);
            uint32_t n = 0;
            reader.U32("count", n);
            return n;
        }
    };
    EXPECT_EQ(count(), 1u);
    rig.keyboards[0]->Unplug();
    rig.window->Rescan();
    auto notice = client.Read();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->header.id, static_cast<uint32_t>(SdkPacketId::kDeviceListUpdated));
    EXPECT_EQ(count(), 0u);
    rig.keyboards[0]->Plug();
    rig.window->Rescan();
    EXPECT_EQ(count(), 1u);

    // The keyboard's window opens: its controller serves the keyboard from now on.
    rig.window->DispatchNotification(kFirstTileId, lumo::kNotifyClick, 0);
    KeyboardDlg* opened = rig.window->KeyboardWindow(0);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(host->served(), 1u);
    ASSERT_TRUE(client.Send(0, SdkUpdateMode{false, kSdkDirectMode, SdkMode{}}));
    QElapsedTimer waited;
    waited.start();
    while (opened->controller().Lights().holder != LightsHolder::kClient &&
           waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(opened->controller().Lights().client.name, "Desk lights");
    while (opened->controls().status_line->GetTitle().empty() && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(opened->controls().status_line->GetTitle(), u"Lights controlled by Desk lights");

    // The program's end: the clients go while the windows' controllers still live.
    host->Stop();
    EXPECT_TRUE(client.ClosedByServer());
}

}  // namespace
}  // namespace brevant::ui
