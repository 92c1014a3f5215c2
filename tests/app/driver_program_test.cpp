// brevant-driver as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/paths.h"
#include "common/test_support.h"
#include "platform/instance_lock.h"

namespace brevant {
namespace {

using test::TempDir;

// Each run gets its own temporary home. Env points HOME, the XDG folders and the HID trace file
// under it, so whatever the program writes lands there and can be checked.
struct DriverRun {
    TempDir home;
    std::vector<std::string> Env() const {
        return {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home / "config",
                "XDG_DOCUMENTS_DIR=" + home / "Documents", "XDG_RUNTIME_DIR=" + home / "run",
                "BREVANT_HID_TRACE=" + home / "trace.txt"};
    }
    // The runtime folder is made up front because the instance lock file lives in it.
    DriverRun() { CreateFolder(home / "run"); }
};

TEST(DriverProgram, SimulatedRunOpensTheKeyboardAndPreparesTheUserFolders) {
    DriverRun run;
    const auto result = test::RunProgram({BREVANT_DRIVER_EXE, "--simulate"}, run.Env());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The simulated keyboard is reported with its vid, pid and product name, and is opened as
    // index 0.
    EXPECT_EQ(result.out, "opened 3EB5:0930 Brevant Q93 Gaming Keyboard index 0\n");
    EXPECT_TRUE(std::filesystem::is_directory(run.home / "Documents/Brevant Driver Files/db"));
    // The settings file holds only the LCID entry under its section.
    EXPECT_EQ(test::ReadFileOrEmpty(run.home / "config/Brevant Driver/settings.ini"),
              "[SOFTWARE\\Brevant Driver]\nLCID=1033\n");
    EXPECT_TRUE(test::FileExists(run.home / "trace.txt"));
}

TEST(DriverProgram, SecondStartExitsAtOnce) {
    DriverRun run;
    // The lock held by the test stands for a first instance already running. The second start must
    // exit with 0, print nothing and not write its settings.
    InstanceLock first(run.home / "run/Brevant Driver.lock");
    ASSERT_EQ(first.TryAcquire(), InstanceLock::Result::Acquired);
    const auto result = test::RunProgram({BREVANT_DRIVER_EXE, "--simulate"}, run.Env());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(test::FileExists(run.home / "config/Brevant Driver/settings.ini"));
}

TEST(DriverProgram, EndsALeftoverBlockerProcessAtStart) {
    DriverRun run;
    // A copy of sleep under the blocker's file name stands for a blocker process still running.
    // The driver must end it with SIGKILL.
    const std::string blocker = run.home / "DisableWinKey.EXE";
    std::filesystem::copy_file("/bin/sleep", blocker);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(blocker.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, blocker.c_str(), nullptr, nullptr, argv, environ), 0);
    // The short wait lets the spawned process start before the driver looks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto result = test::RunProgram({BREVANT_DRIVER_EXE, "--simulate"}, run.Env());
    EXPECT_EQ(result.exit_code, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(DriverProgram, UnknownOptionIsAnError) {
    DriverRun run;
    const auto result = test::RunProgram({BREVANT_DRIVER_EXE, "--bogus"}, run.Env());
    // An unknown option gives exit code 2 and names the option on standard error.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("unknown option --bogus"), std::string::npos);
}

}  // namespace
}  // namespace brevant
