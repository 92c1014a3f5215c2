#include <gtest/gtest.h>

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

TEST(InstanceLock, MissingFolderIsUnavailableNotBusy) {
    InstanceLock lock("/nonexistent-folder/Brevant Driver.lock");
    EXPECT_EQ(lock.TryAcquire(), InstanceLock::Result::Unavailable);
}

}  // namespace
}  // namespace brevant
