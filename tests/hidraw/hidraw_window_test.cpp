// The keyboard window on the device path a real keyboard takes: its key tables go through
// hidapi's feature reports to a mocked kernel's hidraw node, and a key the keyboard reports on
// the node is carried out by the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/keyboard_session.h"
#include "app/keyboard_worker.h"
#include "app/startup.h"
#include "common/test_support.h"
#include "device/hid_transport.h"
#include "hidraw/mock_kernel.h"
#include "keys/key_assignment.h"
#include "protocol/key_table.h"
#include "sim/simulated_keyboard.h"
#include "platform/settings_key.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/lumo/controls.h"
#include "ui/main_dlg.h"
#include "ui/lumo/window.h"

namespace brevant::ui {
namespace {

constexpr int kF1 = 0x3A;

// A program folder with the shipped installation data in `folder`, and a session over the
// hidapi transport (the mocked kernel's nodes) with its documents beside it.
Result<std::unique_ptr<KeyboardSession>> OpenSession(const test::TempDir& folder) {
    for (const char* f : {"device.xml", "KeyboardLayout.xml"}) {
        std::filesystem::copy(test::SourceDataPath(f), folder / f);
    }
    std::filesystem::copy(test::SourceDataPath("language"), folder / "language");
    SessionOptions options;
    options.program_folder = folder.path();
    options.documents_folder = folder / "docs/";
    options.language_number = 1033;
    return KeyboardSession::Open(options, MakeHidapiTransport());
}

TEST(HidrawWindow, AKeyReportedOnTheNodeRunsItsAction) {
    if (!test::MockKernelAvailable()) {
        GTEST_SKIP() << "the umockdev preload library is not loaded in this process";
    }
    auto firmware = std::make_shared<sim::SimulatedKeyboard>();
    test::MockKernel kernel;
    kernel.Plug(firmware);

    test::TempDir folder;
    auto session = OpenSession(folder);
    ASSERT_TRUE(session) << session.reason();
    const int index = (*session)->catalogue().entries[0].device_index;
    ASSERT_GE(index, 0) << "the keyboard on the mocked node is not open";

    std::vector<std::string> opened;
    lumo::MDialog parent;
    parent.Create(nullptr, "Parent", 0x96000000, 0, {0, 0, 1200, 720});
    KeyboardWindowOptions o;
    o.session = session->get();
    o.entry = 0;
    o.device_name = u"Q93";
    o.device_index = index;
    o.start_worker = false;
    o.open = [&opened](const std::string& address) {
        opened.push_back(address);
        return Status::Ok();
    };
    auto window = std::make_unique<KeyboardDlg>(o);
    window->Create(&parent);
    const auto drain = [&window] {
        for (int i = 0; i < 100 && !window->context().queue.empty(); ++i) {
            window->worker().RunCycle();
        }
    };
    drain();
    ASSERT_TRUE(window->listening());

    // F1 opens an address; its key tables reach the keyboard through the node.
    KeyRequest request;
    request.profile = window->context().key_profile.load();
    request.keyvalue = kF1;
    request.kind = 9;
    request.desc = u"example.com";
    ASSERT_TRUE(AssignKey(*window->context().store, *window->context().Layout(), request, nullptr));
    window->context().queue.Append(kUploadKeyMap);
    drain();
    ASSERT_TRUE(firmware->key_table(0).finished);

    // The keyboard reports the key on the node; the window opens the address.
    ASSERT_TRUE(firmware->PressKey(KeyIndexOf(kF1, *window->context().Layout()), 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window->key_actions_run() == 0 && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(opened, std::vector<std::string>{"www.example.com"});

    window->DestroyWindow();
    window.reset();
    parent.DestroyWindow();
}

}  // namespace
}  // namespace brevant::ui

namespace brevant::ui {
namespace {

// Processes events until done() or the limit; true when done.
template <class Done>
bool ProcessUntil(Done done, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

TEST(HidrawWindow, TheMainWindowRescansAfterTheKernelReportsAPlugOrUnplug) {
    if (!test::MockKernelAvailable()) {
        GTEST_SKIP() << "the umockdev preload library is not loaded in this process";
    }
    test::MockKernel kernel;
    test::TempDir folder;
    auto session = OpenSession(folder);
    AppEnvironment env;
    env.program_folder = folder.path();
    env.documents_data_folder = folder / "docs/";
    SettingsKeyStore settings{folder / "settings.ini"};
    ASSERT_TRUE(session) << session.reason();

    MainContext context;
    context.env = &env;
    context.session = session->get();
    context.settings = &settings;
    context.exit_process = [](int) {};
    context.open_first_tile_on_rescan = false;
    auto window = std::make_unique<MainDlg>(context);
    window->Create(nullptr, "MainDlg", 0x96000000, 0, {0, 0, 1200, 720});
    auto* tile = window->GetControlAs<lumo::CDeviceCtrl>(kFirstTileId);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetStatus(), 0);  // nothing plugged in

    // The kernel adds the keyboard: the window hears it and rescans after its wait.
    const size_t keyboard = kernel.Plug(std::make_shared<sim::SimulatedKeyboard>());
    kernel.SendUevents(keyboard, "add");
    EXPECT_TRUE(ProcessUntil([&] { return window->RescanPending(); }, 5000));
    EXPECT_EQ(tile->GetStatus(), 0) << "nothing changes before the wait is over";
    EXPECT_TRUE(ProcessUntil([&] { return !window->RescanPending(); }, 5000));
    EXPECT_EQ(tile->GetStatus(), 1);

    // Pulled out: the same on the way back.
    kernel.Unplug(keyboard);
    EXPECT_TRUE(ProcessUntil([&] { return window->RescanPending(); }, 5000));
    EXPECT_TRUE(ProcessUntil([&] { return !window->RescanPending(); }, 5000));
    EXPECT_EQ(tile->GetStatus(), 0);
    window->DestroyWindow();
}

}  // namespace
}  // namespace brevant::ui
