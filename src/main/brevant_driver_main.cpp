// brevant-driver: start-up, the main window, shutdown.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/keyboard_session.h"
#include "app/paths.h"
#include "app/startup.h"
#include "device/hid_device_manager.h"
#include "device/hid_transport.h"
#include "platform/instance_lock.h"
#include "sim/simulated_keyboard.h"
#include "ui/lumo/theme.h"
#include "ui/main_dlg.h"
#include "ui/single_instance.h"

using namespace brevant;

namespace {

void PrintUsage() {
    std::puts(
        "Usage: brevant-driver [--simulate] [--screenshot FILE]\n"
        "  --simulate         use the simulated keyboard instead of the HID devices\n"
        "                     (Ctrl+Shift+U unplugs and plugs it again)\n"
        "  --screenshot FILE  save a picture of the main window once it is up, then exit\n"
        "Environment: BREVANT_HID_TRACE=<file> appends every HID report to <file>.");
}

}  // namespace

int main(int argc, char** argv) {
    bool simulate = false;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) {
            simulate = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        } else {
            std::fprintf(stderr, "brevant-driver: unknown option %s\n", argv[i]);
            PrintUsage();
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevant Driver"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per user: a second start brings the first one's window back and leaves. When
    // the copy holding the lock does not answer, say so rather than leave without a window.
    const Result<std::string> lockPath = InstanceLockPath();
    if (!lockPath) {
        std::fprintf(stderr, "brevant-driver: running without the single-instance lock: %s\n",
                     lockPath.reason().c_str());
    }
    InstanceLock lock(lockPath.value_or(std::string()));  // no path: Unavailable
    if (lock.TryAcquire() == InstanceLock::Result::HeldElsewhere) {
        const std::string socket = ui::InstanceSocketPath();
        if (ui::InstanceServer::AskToShow(socket)) return 0;
        std::fprintf(stderr,
                     "brevant-driver: another copy is running (it holds %s) but did not answer "
                     "at %s; its window could not be shown\n",
                     lock.path().c_str(), socket.c_str());
        return 1;
    }

    AppEnvironment env;
    env.program_folder = ProgramFolder();
    env.documents_data_folder = DocumentsDataFolder();
    const SettingsKeyStore settings(SettingsKeyStore::DefaultFile(kApplicationName));
    PrepareProcess(env, settings, BlockerProcessName());
    lumo::Manager::SetProgramFolder(env.program_folder);

    SessionOptions options;
    if (simulate) options.simulated = std::make_shared<sim::SimulatedKeyboard>();
    options.program_folder = env.program_folder;
    options.documents_folder = env.documents_data_folder;
    options.language_number = env.language_number.load();
    auto session = KeyboardSession::Open(options);
    if (!session) {
        std::fprintf(stderr, "brevant-driver: %s\n", session.reason().c_str());
        return 1;
    }

    ui::MainContext context;
    context.env = &env;
    context.session = session->get();
    context.settings = &settings;
    context.simulated = options.simulated;
    ui::MainDlg window(context);
    if (!window.Create(nullptr, "MainDlg", 0x96000000, 0, {0, 0, 1200, 720})) {
        std::fprintf(stderr, "brevant-driver: the main window could not be created\n");
        return 1;
    }

    ui::InstanceServer server;
    server.Listen(ui::InstanceSocketPath(), [&window] { window.ShowFromOutside(); });

    if (!screenshot.empty()) {
        QTimer::singleShot(400, window.qwidget(), [&] {
            const bool saved = window.qwidget()->grab().save(QString::fromStdString(screenshot));
            if (!saved)
                std::fprintf(stderr, "brevant-driver: cannot write %s\n", screenshot.c_str());
            window.EndModal(saved ? 0 : 1);
        });
    }
    const int code = window.ShowModal(5);

    // Shutdown: the workers (owned by the windows) stop, then the windows go, and only then
    // the device manager closes the devices they used.
    window.DestroyWindow();
    session->reset();
    return screenshot.empty() ? 0 : code;
}
