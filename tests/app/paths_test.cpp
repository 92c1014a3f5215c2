#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/paths.h"
#include "common/test_support.h"

namespace brevant {
namespace {

using test::ScopedEnv;
using test::TempDir;

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ProgramFolder, OverrideWinsAndGetsATrailingSlash) {
    ScopedEnv env("BREVANT_PROGRAM_FOLDER", "/opt/fixture-install");
    EXPECT_EQ(ProgramFolder(), "/opt/fixture-install/");
}

TEST(ProgramFolder, WithoutOverrideIsTheFolderOfTheRunningExecutable) {
    ScopedEnv env("BREVANT_PROGRAM_FOLDER", std::nullopt);
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(test::FileExists(folder + "app_tests"));
}

TEST(DocumentsDataFolder, ComesFromTheXdgDocumentsFolder) {
    TempDir home;
    ScopedEnv h("HOME", home.path().substr(0, home.path().size() - 1));
    ScopedEnv c("XDG_CONFIG_HOME", home / "cfg");
    {
        ScopedEnv d("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(DocumentsDataFolder(), "/data/docs/Brevant Driver Files/");
    }
    ScopedEnv d("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(DocumentsDataFolder(), home.path() + "Documents/Brevant Driver Files/");

    ASSERT_TRUE(CreateFolder(home / "cfg"));
    test::WriteFile(home / "cfg/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsDataFolder(), home.path() + "Dokumente/Brevant Driver Files/");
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
