// brevant-driver as a user starts it. --screenshot makes a run end once the window is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QSet>

#include "app/startup.h"
#include "common/test_support.h"
#include "openrgb/sdk_test_client.h"
#include "platform/instance_lock.h"
#include "platform/xdg_paths.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "protocol/key_table.h"
#include "sim/shared_sim_client.h"
#include "store/config_store.h"
#include "ui/single_instance.h"

namespace brevant {
namespace {

using test::TempDir;

struct DriverRun {
    TempDir home;
    std::vector<std::string> Env() const {
        return {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home / "config",
                "XDG_DOCUMENTS_DIR=" + home / "Documents", "XDG_RUNTIME_DIR=" + home / "run",
                "BREVANT_HID_TRACE=" + home / "trace.txt", "QT_QPA_PLATFORM=offscreen",
                // Every start ends a leftover blocker; in tests only one of this run's own.
                "BREVANT_BLOCKER_NAME=" + BlockerName()};
    }
    // A name no other program on the machine has.
    std::string BlockerName() const {
        return "brevant-test-blocker-" + std::to_string(::getpid()) + ".EXE";
    }
    DriverRun() {
        CreateFolder(home / "run");
        ::chmod((home / "run").c_str(), 0700);
    }
    std::string Shot() const { return home / "shot.png"; }
};

// Where a run with run.Env() looks: the paths the program computes, with its runtime folder.
template <class PathFn>
std::string RuntimePathIn(const DriverRun& run, PathFn path) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_RUNTIME_DIR", (run.home / "run").c_str(), 1);
    std::string result = path();
    if (before != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    return result;
}
std::string InstanceLockPathIn(const DriverRun& run) {
    return RuntimePathIn(run, [] { return InstanceLockPath().value_or(std::string()); });
}
std::string InstanceSocketPathIn(const DriverRun& run) {
    return RuntimePathIn(run, [] { return ui::InstanceSocketPath(); });
}

TEST(DriverProgram, SimulatedRunOpensTheKeyboardAndPreparesTheUserFolders) {
    DriverRun run;
    const auto result =
        test::RunProgram({BREVANT_DRIVER_EXE, "--simulate", "--screenshot", run.Shot()}, run.Env());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "opened 3EB5:0930 Brevant Q93 Gaming Keyboard index 0\n");
    EXPECT_TRUE(std::filesystem::is_directory(run.home / "Documents/Brevant Driver Files/db"));
    EXPECT_EQ(test::ReadFileOrEmpty(run.home / "config/Brevant Driver/settings.ini"),
              "[SOFTWARE\\Brevant Driver]\nLCID=1033\n");
    EXPECT_TRUE(test::FileExists(run.home / "trace.txt"));
}

TEST(DriverProgram, SecondStartSaysSoWhenTheFirstDoesNotAnswer) {
    DriverRun run;
    // The lock is held, but nothing listens on the socket.
    InstanceLock first(InstanceLockPathIn(run));
    ASSERT_EQ(first.TryAcquire(), InstanceLock::Result::Acquired);
    const auto result =
        test::RunProgram({BREVANT_DRIVER_EXE, "--simulate", "--screenshot", run.Shot()}, run.Env());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("another copy is running"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("did not answer"), std::string::npos) << result.err;
    EXPECT_FALSE(test::FileExists(run.Shot()));
    EXPECT_FALSE(test::FileExists(run.home / "config/Brevant Driver/settings.ini"));
}

TEST(DriverProgram, ALinkPlantedAsTheLockFileIsNotFollowedAndSaidSo) {
    DriverRun run;
    const std::string lock = InstanceLockPathIn(run);
    test::WriteFile(run.home / "elsewhere", "kept");
    ASSERT_EQ(::symlink((run.home / "elsewhere").c_str(), lock.c_str()), 0);
    const auto result =
        test::RunProgram({BREVANT_DRIVER_EXE, "--simulate", "--screenshot", run.Shot()}, run.Env());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("running without the single-instance lock"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(lock + " is a symbolic link"), std::string::npos) << result.err;
    EXPECT_EQ(test::ReadFileOrEmpty(run.home / "elsewhere"), "kept");
}

TEST(DriverProgram, EndsALeftoverBlockerProcessAtStart) {
    DriverRun run;
    const std::string blocker = run.home / run.BlockerName();
    std::filesystem::copy_file("/bin/sleep", blocker);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(blocker.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, blocker.c_str(), nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto result =
        test::RunProgram({BREVANT_DRIVER_EXE, "--simulate", "--screenshot", run.Shot()}, run.Env());
    EXPECT_EQ(result.exit_code, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(DriverProgram, UnknownOptionIsAnError) {
    DriverRun run;
    const auto result = test::RunProgram({BREVANT_DRIVER_EXE, "--bogus"}, run.Env());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("unknown option --bogus"), std::string::npos);
}

TEST(DriverProgram, SecondStartAsksTheFirstToShowItsWindow) {
    DriverRun run;
    const std::string socket = InstanceSocketPathIn(run);
    int requests = 0;
    ui::InstanceServer first;
    ASSERT_TRUE(first.Listen(socket, [&] { ++requests; }));
    InstanceLock lock(InstanceLockPathIn(run));
    ASSERT_EQ(lock.TryAcquire(), InstanceLock::Result::Acquired);

    // The second copy runs in its own process; this one serves the request meanwhile.
    const pid_t pid = test::SpawnProgram({BREVANT_DRIVER_EXE, "--simulate"}, run.Env());
    ASSERT_GT(pid, 0);
    // Serve the request while waiting up to ten seconds for the second copy to leave.
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) ::usleep(5000);
    }
    QCoreApplication::processEvents();
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the second start did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(requests, 1);
}

// brevantctl hands a command that talks to the keyboard to the running window program. When the
// window program dies while brevantctl waits for it, brevantctl says so and fails at once rather
// than waiting out the command or carrying it out again itself.
TEST(DriverProgram, BrevantctlHandsItsCommandToTheWindowAndSaysSoWhenTheWindowDies) {
    DriverRun run;
    const std::string ctl = std::filesystem::path(BREVANT_DRIVER_EXE).parent_path() / "brevantctl";
    const std::vector<std::string> env = run.Env();
    // A custom light to stream, stored before the window starts.
    ASSERT_EQ(test::RunProgram({ctl, "--simulate", "lightmode", "list"}, env).exit_code, 0);
    {
        ConfigStore store;
        ASSERT_TRUE(store.OpenPath(run.home / "Documents/Brevant Driver Files/db/BrevantQ93_data.db"));
        const int light = store.WriteNewCustomLight(1, u"animated").value_or(0);
        ASSERT_EQ(light, 1);
        ASSERT_TRUE(store.WriteCustomRgbs({{0, light, 0x29, 0x0000FF, 7, 0, 0}}).ok());
    }

    const pid_t window = test::SpawnProgram({BREVANT_DRIVER_EXE, "--simulate", "--open", "0"}, env);
    ASSERT_GT(window, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{window};
    const std::string socket = InstanceSocketPathIn(run);
    for (int i = 0; i < 1000 && !test::FileExists(socket); ++i) ::usleep(10000);
    ASSERT_TRUE(test::FileExists(socket)) << "the window program did not start listening";

    const auto preset = test::RunProgram({ctl, "--simulate", "light", "preset", "3"}, env);
    EXPECT_EQ(preset.exit_code, 0) << preset.err;
    EXPECT_NE(preset.out.find("sent to"), std::string::npos) << preset.out;

    // A long stream, carried out by the window program; it dies a little way into it.
    const std::string trace = run.home / "trace.txt";
    const size_t before = test::ReadFileOrEmpty(trace).size();
    test::ProgramResult stream;
    const auto started = std::chrono::steady_clock::now();
    std::thread waiting([&] {
        stream = test::RunProgram(
            {ctl, "--simulate", "customlight", "stream", "--id", "1", "--seconds", "60"}, env);
    });
    for (int i = 0; i < 1000 && test::ReadFileOrEmpty(trace).size() < before + 20000; ++i) {
        ::usleep(10000);
    }
    ::kill(window, SIGKILL);
    waiting.join();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(stream.exit_code, 1) << stream.out << stream.err;
    EXPECT_NE(stream.err.find("ended before it answered"), std::string::npos) << stream.err;
    EXPECT_LT(waited, std::chrono::seconds(30)) << "brevantctl waited out the stream";
}

// brevantctl serve while the window program runs: the window program serves the keyboard it
// owns until brevantctl is interrupted, and brevantctl says so when the window program ends.
TEST(DriverProgram, BrevantctlServeIsHandedToTheWindowUntilEitherEnds) {
    DriverRun run;
    const std::string program = std::filesystem::path(BREVANT_DRIVER_EXE).parent_path();
    const std::string ctl = program + "/brevantctl";
    const std::vector<std::string> env = run.Env();
    const pid_t window = test::SpawnProgram({BREVANT_DRIVER_EXE, "--simulate", "--open", "0"}, env);
    ASSERT_GT(window, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{window};
    const std::string socket = InstanceSocketPathIn(run);
    // Listening, not only bound: a connection is taken.
    bool listening = false;
    for (int i = 0; i < 1000 && !listening; ++i) {
        listening = ui::InstanceServer::AskToShow(socket, 100);
        if (!listening) ::usleep(10000);
    }
    ASSERT_TRUE(listening) << "the window program did not start listening";

    // Without a trace of its own (a run with one keeps a keyboard of its own).
    std::vector<std::string> serve_env;
    for (const std::string& entry : env) {
        serve_env.push_back(entry.rfind("BREVANT_HID_TRACE=", 0) == 0 ? "BREVANT_HID_TRACE=" : entry);
    }
    // Each run's own output files: one run's words are never taken for another's.
    std::string out, err;
    const auto serve = [&](const std::string& name) {
        out = run.home / (name + ".out");
        err = run.home / (name + ".err");
        return test::SpawnProgram({"/bin/sh", "-c",
                                   "exec \"$0\" --simulate serve --listen 127.0.0.1:0 >\"$1\" "
                                   "2>\"$2\"",
                                   ctl, out, err},
                                  serve_env);
    };
    const auto served_port = [&]() -> std::optional<uint16_t> {
        const std::string said = "the window program serves 1 keyboard on 127.0.0.1:";
        for (int i = 0; i < 2000; ++i) {
            const std::string text = test::ReadFileOrEmpty(out);
            if (const size_t at = text.find(said); at != std::string::npos) {
                return static_cast<uint16_t>(std::stoi(text.substr(at + said.size())));
            }
            ::usleep(10000);
        }
        return std::nullopt;
    };
    // The exit code, or -2 (and the run ended) when it has not ended within 15 s.
    const auto exit_code = [](pid_t pid) {
        for (int i = 0; i < 1500; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -2;
    };

    pid_t asker = serve("first");
    ASSERT_GT(asker, 0);
    auto port = served_port();
    ASSERT_TRUE(port.has_value()) << test::ReadFileOrEmpty(out) << test::ReadFileOrEmpty(err);
    {
        test::TestClient client(*port);
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
        ASSERT_TRUE(client.Send(0, SdkRequestControllerCount{}));
        EXPECT_EQ(client.ReadRaw(), EncodeSdkControllerCountReply(1));
        // Interrupted: brevantctl ends well, and the window program stops serving.
        ::kill(asker, SIGINT);
        EXPECT_EQ(exit_code(asker), 0) << test::ReadFileOrEmpty(err);
        EXPECT_TRUE(client.ClosedByServer());
    }
    listening = true;
    for (int i = 0; i < 500 && listening; ++i) {
        listening = test::TestClient(*port).connected();
        if (listening) ::usleep(10000);
    }
    EXPECT_FALSE(listening) << "the window program still serves";

    // The window program ends while brevantctl waits: brevantctl says so.
    asker = serve("second");
    ASSERT_GT(asker, 0);
    port = served_port();
    ASSERT_TRUE(port.has_value()) << test::ReadFileOrEmpty(out) << test::ReadFileOrEmpty(err);
    ::kill(window, SIGKILL);
    ::waitpid(window, nullptr, 0);
    reap.pid = 0;
    EXPECT_EQ(exit_code(asker), 1);
    EXPECT_NE(test::ReadFileOrEmpty(err).find("the window program ended; no longer serving"),
              std::string::npos)
        << test::ReadFileOrEmpty(err);
}

// The window streams a custom light while a loop of brevantctl runs uploads the key layers: the
// window carries every upload out between its frames. The shared simulated keyboard never sees a
// report inside another write, holds the built tables after each upload, and the stream goes on.
TEST(DriverProgram, KeyUploadsFromBrevantctlGoBetweenTheWindowsStreamedFrames) {
    DriverRun run;
    const std::string ctl = std::filesystem::path(BREVANT_DRIVER_EXE).parent_path() / "brevantctl";
    const std::string program = std::filesystem::path(BREVANT_DRIVER_EXE).parent_path();
    const std::vector<std::string> env = run.Env();
    ASSERT_EQ(test::RunProgram({ctl, "--simulate", "keys", "set", "--key", "0x04", "--kind", "2",
                                "--value", "5"},
                               env)
                  .exit_code,
              0);
    const std::string db = run.home / "Documents/Brevant Driver Files/db/BrevantQ93_data.db";
    ConfigStore store;
    ASSERT_TRUE(store.OpenPath(db));
    const int light = store.WriteNewCustomLight(1, u"animated").value_or(0);
    ASSERT_EQ(light, 1);
    ASSERT_TRUE(store.WriteCustomRgbs({{0, light, 0x29, 0x0000FF, 7, 0, 0}}).ok());
    const KeyboardLayout layout = LoadKeyboardLayout(program + "/KeyboardLayout.xml");
    const auto built = ReadKeyMap(store, ChooseKeyProfile(store, std::nullopt).value(), layout);
    ASSERT_TRUE(built) << built.reason();

    // The custom lights tab streams while it is shown.
    const pid_t window = test::SpawnProgram(
        {BREVANT_DRIVER_EXE, "--simulate", "--open", "0", "--tab", "4"}, env);
    ASSERT_GT(window, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{window};
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", run.home / "run");
    sim::JoinOptions options;
    options.server_program = program + "/brevant-simkbd";
    const auto joined = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(joined) << joined.reason();
    sim::SimKeyboardAccess& keyboard = *joined->keyboard;
    const auto frames = [&] { return keyboard.lighting().frames_received; };
    for (int i = 0; i < 1000 && frames() < 5; ++i) ::usleep(10000);
    ASSERT_GE(frames(), 5) << "the window does not stream";
    const std::string socket = InstanceSocketPathIn(run);
    ASSERT_TRUE(test::FileExists(socket));

    const auto holds = [&](int layer, const KeyTable& table) {
        const auto taken = keyboard.key_table(layer).bytes;
        return std::equal(taken.begin(), taken.end(), table.begin());
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i));
        const int before = frames();
        const auto upload = test::RunProgram({ctl, "--simulate", "keys", "upload"}, env);
        ASSERT_EQ(upload.exit_code, 0) << upload.err;
        EXPECT_TRUE(holds(0, built->base));
        EXPECT_TRUE(holds(1, built->fn));
        EXPECT_GE(frames(), before) << "frames were lost";
    }
    const int after = frames();
    for (int i = 0; i < 1000 && frames() < after + 5; ++i) ::usleep(10000);
    EXPECT_GE(frames(), after + 5) << "the stream stopped";
    EXPECT_EQ(keyboard.interleavings().count, 0u);
}

TEST(DriverProgram, ScreenshotOfTheMainWindowUnderX) {
    if (::access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    DriverRun run;
    auto env = run.Env();
    env.pop_back();  // a real X server, not the offscreen platform
    env.push_back("QT_QPA_PLATFORM=xcb");
    const auto result =
        test::RunProgram({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24",
                          BREVANT_DRIVER_EXE, "--simulate", "--screenshot", run.Shot()},
                         env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    QImage image(QString::fromStdString(run.Shot()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1200, 720));
    // A window that drew nothing is one colour; ours has a header, text, tiles and a keyboard.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 200);
    // The simulated keyboard is connected, so its keyboard window is open: the keyboard picture
    // (the space bar) differs from the tab column's free space.
    EXPECT_NE(image.pixel(640, 333), image.pixel(5, 700));
}

TEST(LumoGallery, CreatesItsOutputFolderOrSaysWhyNot) {
    TempDir dir;
    const std::string nested = dir / "review/pictures";
    const auto made = test::RunProgram({LUMO_GALLERY_EXE, nested}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(test::FileExists(nested + "/controls.png"));
    EXPECT_TRUE(test::FileExists(nested + "/controls_focus.png"));

    test::WriteFile(dir / "file", "not a folder");
    const auto refused =
        test::RunProgram({LUMO_GALLERY_EXE, dir / "file/pictures"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("cannot create the folder"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace brevant
