#include "app/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/test_support.h"

namespace brevant {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Without a runtime folder from the session the lock goes into a folder of this user that
// nobody else can create files in, never into the shared /tmp itself.
TEST(InstanceLockPath, IsInAFolderOnlyThisUserCanWrite) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::string folder;
    } cases[] = {
        {"session runtime folder", dir.path(), dir.path()},
        {"no runtime folder", std::nullopt,
         "/tmp/brevant-driver-" + std::to_string(::geteuid()) + "/"},
        {"shared runtime folder", "/tmp",
         "/tmp/brevant-driver-" + std::to_string(::geteuid()) + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("XDG_RUNTIME_DIR", c.xdg);
        const auto path = InstanceLockPath();
        ASSERT_TRUE(path.ok()) << path.reason();
        EXPECT_EQ(*path, c.folder + "Brevant Driver.lock");
        struct stat st {};
        ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

// Start-up ends the blocker named by the caller (a name of this test only: the program's own
// blocker name would end processes of other programs on the machine), reads the language
// number and creates the database folder.
TEST(PrepareProcess, EndsTheNamedBlockerReadsTheLanguageAndCreatesTheDatabaseFolder) {
    TempDir dir;
    const std::string tag =
        std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string blocker = dir / ("Startup-Blocker-" + tag + ".EXE");
    std::filesystem::copy_file("/bin/sleep", blocker);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(blocker.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, blocker.c_str(), nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    AppEnvironment env;
    env.documents_data_folder = dir / "Documents/Brevant Driver Files/";
    env.language_number = 0;
    const SettingsKeyStore settings(dir / "config/Brevant Driver/settings.ini");
    PrepareProcess(env, settings, "startup-blocker-" + tag + ".exe");

    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(env.language_number, 1033);
    EXPECT_EQ(test::ReadFileOrEmpty(dir / "config/Brevant Driver/settings.ini"),
              "[SOFTWARE\\Brevant Driver]\nLCID=1033\n");
    struct stat st {};
    EXPECT_EQ(::stat((dir / "Documents/Brevant Driver Files/db").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace brevant
