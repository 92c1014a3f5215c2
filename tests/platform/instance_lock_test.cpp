/*
 * Covers InstanceLock's three outcomes. A second holder is refused while the first lives. The lock
 * is free again once its holder is destroyed, even though the file stays. Any path that cannot
 * serve as a regular lock file is reported as Unavailable, with `problem()` saying why, and link
 * targets are left untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"
#include "platform/instance_lock.h"

namespace brevant {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    test::TempDir dir;
    const std::string path = dir / "Brevant Driver.lock";
    {
        // Both locks live in this one process, so the refusal holds between objects as well as
        // between processes.
        InstanceLock first(path);
        ASSERT_EQ(first.TryAcquire(), InstanceLock::Result::Acquired);
        InstanceLock second(path);
        EXPECT_EQ(second.TryAcquire(), InstanceLock::Result::HeldElsewhere);
        EXPECT_FALSE(second.held());
    }
    // The file is still there (as after a crash), but nobody holds it.
    ASSERT_TRUE(test::FileExists(path));
    // Ending the first holder's scope released the lock; the file left behind does not block a new
    // holder.
    InstanceLock again(path);
    EXPECT_EQ(again.TryAcquire(), InstanceLock::Result::Acquired);
}

TEST(InstanceLock, UnusablePathsAreUnavailableNotBusyAndSayWhy) {
    test::TempDir dir;
    test::WriteFile(dir / "target", "kept");
    // A link to a real file lets the test later confirm the target's contents are untouched.
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.lock").c_str()), 0);
    // A link to nothing lets the test confirm that trying the lock does not create the file it
    // names.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.lock").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder.lock").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string says;  // part of problem()
    } cases[] = {
        {"missing folder", "/nonexistent-folder/Brevant Driver.lock",
         "/nonexistent-folder/Brevant Driver.lock"},
        {"no path", "", "no folder"},
        {"a link in place of the lock file", dir / "link.lock", dir / "link.lock"},
        {"a link in place of the lock file", dir / "link.lock", "symbolic link"},
        {"a link to nothing (it would create the file it names)", dir / "dangling.lock",
         "symbolic link"},
        {"a FIFO in place of the lock file", dir / "fifo.lock", "not a regular file"},
        {"a folder in place of the lock file", dir / "folder.lock", dir / "folder.lock"},
    };
    // The link case appears twice, so `problem()` must name both the path and the reason "symbolic
    // link".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceLock lock(c.path);
        EXPECT_EQ(lock.TryAcquire(), InstanceLock::Result::Unavailable);
        EXPECT_FALSE(lock.held());
        EXPECT_NE(lock.problem().find(c.says), std::string::npos) << lock.problem();
    }
    EXPECT_EQ(test::ReadFileOrEmpty(dir / "target"), "kept");
    EXPECT_FALSE(test::FileExists(dir / "nowhere"));
    // A lock that was taken has no problem to tell.
    InstanceLock fine(dir / "Brevant Driver.lock");
    EXPECT_EQ(fine.TryAcquire(), InstanceLock::Result::Acquired);
    EXPECT_EQ(fine.problem(), "");
}

}  // namespace
}  // namespace brevant
