#include "platform/xdg_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_support.h"

namespace brevant {
namespace {

using test::ScopedEnv;
using test::TempDir;

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(XdgDocumentsDir, EnvironmentThenUserDirsThenHome) {
    TempDir home;
    ScopedEnv h("HOME", home.path().substr(0, home.path().size() - 1));
    ScopedEnv c("XDG_CONFIG_HOME", home / "cfg");
    {
        ScopedEnv d("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(XdgDocumentsDir(), "/data/docs/");
    }
    ScopedEnv d("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(XdgDocumentsDir(), home.path() + "Documents/");

    ASSERT_TRUE(CreateFolder(home / "cfg"));
    test::WriteFile(home / "cfg/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(XdgDocumentsDir(), home.path() + "Dokumente/");
}

TEST(CreateFolder, CreatesEveryMissingFolderAndAcceptsExistingOnes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        bool expected;
    } cases[] = {
        {"missing intermediates", dir / "Documents/Brevant Driver Files/db", true},
        {"existing folder", dir / "Documents/Brevant Driver Files/db", true},
        {"trailing slash", dir / "a/b/c/", true},
        {"root", "/", true},
        {"below a file", dir / "plain-file/sub", false},
        {"empty path", "", false},
    };
    test::WriteFile(dir / "plain-file", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateFolder(c.path), c.expected);
        if (c.expected) {
            EXPECT_TRUE(IsDir(c.path));
        }
    }
}

}  // namespace
}  // namespace brevant
