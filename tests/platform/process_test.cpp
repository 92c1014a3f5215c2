/*
 * Tests TerminateProcessByName using copies of /bin/sleep under names unique to this run. The
 * names differ only in letter case, so a match depends on lower-casing. Each call ends only the
 * first matching process (the lower pid), returns true, and leaves a process whose name merely
 * starts the same running. A name with no match still succeeds. WasKilled confirms the SIGKILL and
 * reaps the child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/test_support.h"
#include "platform/process.h"

namespace brevant {
namespace {

pid_t SpawnSleeper(const std::string& exe) {
    pid_t pid = 0;
    // argv[0] is the copy's path and "30" is the sleep in seconds, so the child outlives the test
    // unless something ends it.
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
    // A failed spawn returns -1, which the test's ASSERT_GT checks catch.
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// True when the child ended by SIGKILL; kills and reaps it otherwise.
bool WasKilled(pid_t pid) {
    // Polls without blocking up to 100 times, 10 ms apart, so a child still running after about a
    // second counts as not killed.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Names no other process on the machine has (the function ends processes machine-wide), the
// same name in three spellings.
struct BlockerNames {
    std::string lower, mixed, upper;
};
BlockerNames UniqueBlockerNames() {
    // The pid and the steady clock count together keep names distinct across test processes
    // running at once and across reruns.
    const std::string tag =
        "-" + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return {"brevant-blocker" + tag + ".exe", "Brevant-Blocker" + tag + ".EXE",
            "BREVANT-BLOCKER" + tag + ".exe"};
}

TEST(TerminateProcessByName, EndsTheFirstMatchComparingLowerCasedNames) {
    test::TempDir dir;
    const BlockerNames names = UniqueBlockerNames();
    const std::string first = dir / names.mixed;
    const std::string second = dir / names.upper;
    // "<lower>.exe2" shares the matching name as a prefix but is not equal to it, so it must
    // survive.
    const std::string other = dir / (names.lower + "2");
    std::filesystem::copy_file("/bin/sleep", first);
    std::filesystem::copy_file("/bin/sleep", second);
    std::filesystem::copy_file("/bin/sleep", other);
    const pid_t a = SpawnSleeper(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t b = SpawnSleeper(second);
    const pid_t c = SpawnSleeper(other);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    // Gives the children time to exec, so their process names show the copied file names; the
    // ASSERT on the next line checks this for `a`.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ProcessExecutableName(a), names.mixed);

    EXPECT_TRUE(TerminateProcessByName(names.lower));
    // Only one of the two matching processes is ended (the lower pid, the first in /proc).
    const pid_t firstInProc = std::min(a, b), secondInProc = std::max(a, b);
    EXPECT_TRUE(WasKilled(firstInProc));
    // Signal 0 sends nothing and only checks that the process still exists.
    EXPECT_EQ(::kill(secondInProc, 0), 0) << "the second match must keep running";
    EXPECT_EQ(::kill(c, 0), 0);
    EXPECT_TRUE(TerminateProcessByName(names.lower));
    EXPECT_TRUE(WasKilled(secondInProc));
    ::kill(c, SIGKILL);
    ::waitpid(c, nullptr, 0);
}

TEST(TerminateProcessByName, NoMatchEndsNothingAndStillSucceeds) {
    // A freshly made unique name matches no process, yet the call reports success.
    EXPECT_TRUE(TerminateProcessByName(UniqueBlockerNames().lower));
}

}  // namespace
}  // namespace brevant
