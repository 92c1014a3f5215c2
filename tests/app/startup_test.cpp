#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace brevant
