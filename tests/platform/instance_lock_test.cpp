#include <gtest/gtest.h>
#include <unistd.h>

#include "common/test_support.h"
#include "platform/instance_lock.h"

namespace brevant {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    test::TempDir dir;
    const std::string path = dir / "Brevant Driver.lock";
    {
        InstanceLock first(path);
        ASSERT_EQ(first.TryAcquire(), InstanceLock::Result::Acquired);
        InstanceLock second(path);
        EXPECT_EQ(second.TryAcquire(), InstanceLock::Result::HeldElsewhere);
        EXPECT_FALSE(second.held());
    }
    // The file is still there (as after a crash), but nobody holds it.
    ASSERT_TRUE(test::FileExists(path));
    InstanceLock again(path);
    EXPECT_EQ(again.TryAcquire(), InstanceLock::Result::Acquired);
}

TEST(InstanceLock, UnusablePathsAreUnavailableNotBusy) {
    test::TempDir dir;
    test::WriteFile(dir / "target", "kept");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.lock").c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing folder", "/nonexistent-folder/Brevant Driver.lock"},
        {"no path", ""},
        {"a link in place of the lock file", dir / "link.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceLock lock(c.path);
        EXPECT_EQ(lock.TryAcquire(), InstanceLock::Result::Unavailable);
        EXPECT_FALSE(lock.held());
    }
    EXPECT_EQ(test::ReadFileOrEmpty(dir / "target"), "kept");
}

}  // namespace
}  // namespace brevant
