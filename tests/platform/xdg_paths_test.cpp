#include "platform/xdg_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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

// Where the lock and the socket go: $XDG_RUNTIME_DIR when it is this user's private folder,
// otherwise <parent>/<name>-<uid>/, which must end up a real folder of this user with mode 0700.
TEST(PrivateRuntimeDir, UsesOnlyAFolderNoOtherUserCanWriteInto) {
    const bool root = ::geteuid() == 0;
    constexpr uid_t kOtherUser = 12345;
    enum Expect { kXdg, kFallback, kRefused };
    struct Case {
        const char* name;
        bool needs_root;  // chown to another user
        // Prepares the scratch folder; returns the value of XDG_RUNTIME_DIR (nullopt: unset).
        std::function<std::optional<std::string>(const TempDir&, const std::string& fallback)>
            setup;
        Expect expect;
    };
    auto folder = [](const std::string& path, mode_t mode) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    const Case cases[] = {
        {"private XDG_RUNTIME_DIR", false,
         [&](const TempDir& d, const std::string&) {
             folder(d / "run", 0700);
             return std::optional(d / "run");
         },
         kXdg},
        {"unset: fallback created", false,
         [](const TempDir&, const std::string&) { return std::optional<std::string>(); },
         kFallback},
        {"relative XDG_RUNTIME_DIR", false,
         [&](const TempDir& d, const std::string&) {
             folder(d / "run", 0700);
             return std::optional<std::string>("run");
         },
         kFallback},
        {"XDG_RUNTIME_DIR writable by others", false,
         [&](const TempDir& d, const std::string&) {
             folder(d / "run", 0777);
             return std::optional(d / "run");
         },
         kFallback},
        {"XDG_RUNTIME_DIR writable by the group", false,
         [&](const TempDir& d, const std::string&) {
             folder(d / "run", 0770);
             return std::optional(d / "run");
         },
         kFallback},
        {"XDG_RUNTIME_DIR of another user", true,
         [&](const TempDir& d, const std::string&) {
             folder(d / "run", 0700);
             EXPECT_EQ(::chown((d / "run").c_str(), kOtherUser, kOtherUser), 0);
             return std::optional(d / "run");
         },
         kFallback},
        {"XDG_RUNTIME_DIR names a file", false,
         [](const TempDir& d, const std::string&) {
             test::WriteFile(d / "run", "");
             return std::optional(d / "run");
         },
         kFallback},
        {"existing private fallback", false,
         [&](const TempDir&, const std::string& fallback) {
             folder(fallback, 0700);
             return std::optional<std::string>();
         },
         kFallback},
        {"created under a narrow umask", false,
         [](const TempDir&, const std::string&) {
             ::umask(0277);
             return std::optional<std::string>();
         },
         kFallback},
        {"fallback open to others", false,
         [&](const TempDir&, const std::string& fallback) {
             folder(fallback, 0755);
             return std::optional<std::string>();
         },
         kRefused},
        {"fallback of another user", true,
         [&](const TempDir&, const std::string& fallback) {
             folder(fallback, 0700);
             EXPECT_EQ(::chown(fallback.c_str(), kOtherUser, kOtherUser), 0);
             return std::optional<std::string>();
         },
         kRefused},
        {"fallback is a link to a private folder", false,
         [&](const TempDir& d, const std::string& fallback) {
             folder(d / "elsewhere", 0700);
             EXPECT_EQ(::symlink((d / "elsewhere").c_str(), fallback.c_str()), 0);
             return std::optional<std::string>();
         },
         kRefused},
        {"fallback is a file", false,
         [](const TempDir&, const std::string& fallback) {
             test::WriteFile(fallback, "");
             return std::optional<std::string>();
         },
         kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) continue;
        TempDir dir;
        const std::string fallback = dir / ("brevant-test-" + std::to_string(::geteuid()));
        const mode_t umask = ::umask(022);
        const auto xdg = c.setup(dir, fallback);
        ScopedEnv env("XDG_RUNTIME_DIR", xdg);
        const auto result = PrivateRuntimeDir("brevant-test", dir.path());
        ::umask(umask);
        switch (c.expect) {
            case kXdg:
                ASSERT_TRUE(result.ok()) << result.reason();
                EXPECT_EQ(*result, *xdg + "/");
                break;
            case kFallback: {
                ASSERT_TRUE(result.ok()) << result.reason();
                EXPECT_EQ(*result, fallback + "/");
                struct stat st {};
                ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_uid, ::geteuid());
                EXPECT_EQ(st.st_mode & 07777, 0700u);
                break;
            }
            case kRefused:
                EXPECT_FALSE(result.ok()) << *result;
                EXPECT_NE(result.reason().find(fallback), std::string::npos) << result.reason();
                break;
        }
    }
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
