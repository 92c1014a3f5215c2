// brevant-driver: start-up, the main window, shutdown.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/keyboard_session.h"
#include "main/lighting_server_hooks.h"
#include "openrgb/sdk_keyboard_host.h"
#include "app/paths.h"
#include "app/startup.h"
#include "device/hid_device_manager.h"
#include "device/hid_transport.h"
#include "platform/instance_lock.h"
#include "sim/shared_sim_client.h"
#include "sim/simulated_keyboard.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/lumo/theme.h"
#include "ui/main_dlg.h"
#include "tools/brevantctl_handlers.h"
#include "ui/single_instance.h"

using namespace brevant;

namespace {

// Commands handed over by brevantctl while no keyboard window is open: one at a time, on a
// thread of their own (a keyboard window runs them on its worker instead). At the end, those not
// yet run are dropped, each told so.
class HandedOverThread {
  public:
    HandedOverThread() : thread_([this] { Run(); }) {}
    ~HandedOverThread() {
        std::deque<Job> left;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            left.swap(jobs_);
        }
        changed_.notify_all();
        thread_.join();
        for (Job& job : left) job.dropped();
    }
    void Post(std::function<void()> run, std::function<void()> dropped) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(run), std::move(dropped)});
        }
        changed_.notify_all();
    }

  private:
    struct Job {
        std::function<void()> run;
        std::function<void()> dropped;
    };
    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job.run();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

void PrintUsage() {
    std::puts(
        "Usage: brevant-driver [--simulate] [--open N [--tab P]] [--screenshot FILE]\n"
        "  --simulate         use the simulated keyboard instead of the HID devices and\n"
        "                     show its lights in a window of their own (Ctrl+Shift+U\n"
        "                     unplugs and plugs it again); every program started with\n"
        "                     --simulate shares that keyboard (brevant-simkbd)\n"
        "  --open N           open the keyboard of tile N (0 is the first tile)\n"
        "  --tab P            with --open: show the tab at position P (0 is the key tab)\n"
        "  --screenshot FILE  save a picture of the window once it is up (with --open: once\n"
        "                     the keyboard's first jobs are done), then exit\n"
        "Environment: BREVANT_HID_TRACE=<file> appends every HID report to <file>.");
}

}  // namespace

int main(int argc, char** argv) {
    bool simulate = false;
    std::string screenshot;
    int openTile = -1;
    int openTab = -1;
    auto number = [](const char* text, int* out) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || value < 0 || value > 1000) return false;
        *out = static_cast<int>(value);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) {
            simulate = true;
        } else if ((std::strcmp(argv[i], "--open") == 0 || std::strcmp(argv[i], "--tab") == 0) &&
                   i + 1 < argc) {
            const bool tab = std::strcmp(argv[i], "--tab") == 0;
            if (!number(argv[i + 1], tab ? &openTab : &openTile)) {
                std::fprintf(stderr, "brevant-driver: %s needs a number, not %s\n", argv[i],
                             argv[i + 1]);
                return 2;
            }
            ++i;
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

    if (openTab >= 0 && openTile < 0) {
        std::fprintf(stderr, "brevant-driver: --tab needs --open\n");
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevant Driver"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per user: a second start brings the first one's window back and leaves. When
    // the copy holding the lock does not answer, say so rather than leave without a window.
    // Without the lock two copies could run at once: that is said on stderr and in the status
    // line, never passed over.
    const Result<std::string> lockPath = InstanceLockPath();
    InstanceLock lock(lockPath.value_or(std::string()));  // no path: Unavailable
    const InstanceLock::Result locked = lock.TryAcquire();
    std::string withoutLock;
    if (locked == InstanceLock::Result::Unavailable) {
        withoutLock = "running without the single-instance lock: " +
                      (lockPath ? lock.problem() : lockPath.reason());
        std::fprintf(stderr, "brevant-driver: %s\n", withoutLock.c_str());
    }
    if (locked == InstanceLock::Result::HeldElsewhere) {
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
    std::unique_ptr<HidTransport> transport;
    if (simulate) {
        // The keyboard every program run with --simulate shares (brevant-simkbd, started when
        // none runs), so the lights window shows what any of them sent.
        auto joined = sim::JoinSharedSimulation();
        if (!joined) {
            std::fprintf(stderr, "brevant-driver: %s\n", joined.reason().c_str());
            return 1;
        }
        transport = std::move(joined->transport);
        options.shared_simulated = joined->keyboard;
    }
    options.program_folder = env.program_folder;
    options.documents_folder = env.documents_data_folder;
    options.language_number = env.language_number.load();
    auto session = KeyboardSession::Open(options, std::move(transport));
    if (!session) {
        std::fprintf(stderr, "brevant-driver: %s\n", session.reason().c_str());
        return 1;
    }

    ui::MainContext context;
    if (!withoutLock.empty()) {
        const auto first = static_cast<unsigned char>(withoutLock[0]);
        withoutLock[0] = static_cast<char>(std::toupper(first));
        context.program_warning = withoutLock;
    }
    context.env = &env;
    context.session = session->get();
    context.settings = &settings;
    context.simulated = options.shared_simulated;
    // A simulated run stays off the network.
    context.background_update_check = !simulate;

    // The lighting server: each connected keyboard served through its window's controller when
    // its window is open, else through one of its own.
    SdkKeyboardHost lighting(*session->get());
    ui::MainDlg* main_window = nullptr;
    ConnectLightingServer(context, lighting, settings, [&main_window] { return main_window; });
    ui::MainDlg window(context);
    main_window = &window;
    if (!window.Create(nullptr, "MainDlg", 0x96000000, 0, {0, 0, 1200, 720})) {
        std::fprintf(stderr, "brevant-driver: the main window could not be created\n");
        return 1;
    }

    // The simulated keyboard's lights go beside the main window before that shows, and are raised
    // again once it is up, so that they stay in front where the screen is too small for both. A
    // run for a picture leaves them out.
    if (simulate && screenshot.empty()) {
        window.ShowSimulatedKeyboard();
        QTimer::singleShot(0, window.qwidget(), [&window] { window.ShowSimulatedKeyboard(); });
    }

    // brevantctl hands over the commands that change the keyboard or the database, so that
    // they have one owner: a keyboard window's worker runs them between its own jobs.
    // Made before the instance server: an asker that goes when the server goes still finds it.
    HandedOverServing serving(lighting, settings, [&window, &session] {
        return OpenKeyboardWindows(&window, (*session)->catalogue().entries.size());
    });
    auto handed_over = std::make_unique<HandedOverThread>();
    auto server = std::make_unique<ui::InstanceServer>();
    server->Listen(ui::InstanceSocketPath(), [&window] { window.ShowFromOutside(); });
    KeyboardSession* shared_session = session->get();
    server->OnRunRequest([&, shared_session](const ForwardedCommand& command,
                                            ui::InstanceServer::Reply reply) {
        if (command.simulated != simulate) {  // meant for the other kind of keyboard
            ForwardedReply declined;
            declined.declined = true;
            reply(declined);
            return;
        }
        auto run = [shared_session, command, reply] {
            reply(ctl::RunHandedOver(command, *shared_session));
        };
        auto dropped = [reply] {
            ForwardedReply ended;
            ended.err = "brevantctl: the window program ended before it carried out the command\n";
            reply(ended);
        };
        const auto entry = shared_session->ChooseEntry(command.device);
        if (ui::KeyboardDlg* keyboard = entry ? window.KeyboardWindow(*entry) : nullptr) {
            keyboard->RunHandedOver(std::move(run), std::move(dropped));
        } else {
            handed_over->Post(std::move(run), std::move(dropped));
        }
    });

    // brevantctl serve while the window program runs: the window program serves instead.
    server->OnServeRequest([&serving, simulate](const ServeRequest& request,
                                                ui::InstanceServer::Reply reply) {
        std::function<void()> ended;
        if (request.simulated != simulate) {  // meant for the other kind of keyboard
            ForwardedReply declined;
            declined.declined = true;
            reply(declined);
            return ended;
        }
        reply(serving.Take(request, &ended));
        return ended;
    });

    ui::KeyboardDlg* keyboard = nullptr;
    if (openTile >= 0) {
        keyboard = window.OpenKeyboard(openTile);
        if (keyboard == nullptr) {
            std::fprintf(stderr,
                         "brevant-driver: there is no connected keyboard on tile %d to open\n",
                         openTile);
            window.DestroyWindow();
            return 1;
        }
        if (openTab >= 0) {
            if (openTab >= keyboard->TabCount()) {
                std::fprintf(
                    stderr, "brevant-driver: the keyboard window has %d tabs; there is no tab %d\n",
                    keyboard->TabCount(), openTab);
                window.DestroyWindow();
                return 1;
            }
            keyboard->SelectTab(openTab);
        }
    }

    // A run for a picture serves nobody.
    if (screenshot.empty() && ReadLightingServerSetting(settings)) {
        const auto windows =
            OpenKeyboardWindows(&window, (*session)->catalogue().entries.size());
        if (Status started = lighting.Start(SdkListenAddress{}, windows); !started) {
            std::fprintf(stderr, "brevant-driver: lighting programs cannot reach the keyboard: %s\n",
                         started.reason().c_str());
        }
    }

    if (!screenshot.empty()) {
        // Once the window is up and, with a keyboard open, its worker has done what was queued
        // and a few idle jobs after it, so that the lighting pictures show the keyboard's LEDs.
        auto* poll = new QTimer(window.qwidget());
        QElapsedTimer waited;
        waited.start();
        int64_t idle_at_settled = -1;
        QObject::connect(
            poll, &QTimer::timeout, window.qwidget(), [&, poll, waited, idle_at_settled]() mutable {
                if (waited.elapsed() < 400) return;
                if (keyboard != nullptr && waited.elapsed() < 20000) {
                    if (!keyboard->WorkerSettled()) return;
                    if (idle_at_settled < 0) idle_at_settled = keyboard->idle_runs();
                    if (keyboard->idle_runs() < idle_at_settled + 3) return;
                }
                poll->stop();
                const bool saved =
                    window.qwidget()->grab().save(QString::fromStdString(screenshot));
                if (!saved)
                    std::fprintf(stderr, "brevant-driver: cannot write %s\n", screenshot.c_str());
                window.EndModal(saved ? 0 : 1);
            });
        poll->start(50);
    }
    const int code = window.ShowModal(5);

    // Shutdown: the lighting clients go (while the controllers they reach live) with the
    // keyboards served without a window, then the workers (owned by the windows) stop, then the
    // windows go, and only then the device manager closes the devices they used.
    lighting.Stop();
    window.DestroyWindow();
    server.reset();  // no more commands are taken; the one under way ends first
    handed_over.reset();
    session->reset();
    return screenshot.empty() ? 0 : code;
}
