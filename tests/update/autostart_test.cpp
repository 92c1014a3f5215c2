// The autostart entry: its presence is the setting.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace brevant {
namespace {

TEST(Autostart, TheEntryIsTheSetting) {
    test::TempDir home;
    const std::string entry = AutostartEntryPath(home.path());
    EXPECT_EQ(entry, home / "autostart/brevant-driver.desktop");
    EXPECT_FALSE(IsAutostartOn(entry));
    // Off while there is no entry: nothing to do, nothing reported.
    EXPECT_TRUE(SetAutostart(false, entry, "/opt/brevant/brevant-driver"));
    EXPECT_FALSE(test::FileExists(home / "autostart"));

    // Turning it on creates the folder and the entry, with the program path quoted in Exec.
    ASSERT_TRUE(SetAutostart(true, entry, "/opt/brevant/brevant-driver"));
    EXPECT_TRUE(IsAutostartOn(entry));
    const std::string text = test::ReadFileOrEmpty(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/brevant/brevant-driver\"\n"), std::string::npos) << text;
    // On again keeps one entry; off removes it.
    ASSERT_TRUE(SetAutostart(true, entry, "/opt/brevant/brevant-driver"));
    ASSERT_TRUE(SetAutostart(false, entry, "/opt/brevant/brevant-driver"));
    EXPECT_FALSE(IsAutostartOn(entry));
}

TEST(Autostart, ExecQuotesWhatTheDesktopEntryFormatReserves) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/home/a b/brevant-driver", "Exec=\"/home/a b/brevant-driver\"\n"},
        {"/x/$HOME/100%/d", "Exec=\"/x/\\\\$HOME/100%%/d\"\n"},
        {"/x/q\"uote/back\\slash", "Exec=\"/x/q\\\\\"uote/back\\\\\\\\slash\"\n"},
    };
    for (const auto& c : cases) {
        const std::string text = AutostartEntryText(c.path);
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
}

TEST(Autostart, AFailureSaysWhyAndChangesNothing) {
    test::TempDir home;
    // The autostart folder cannot be made: a file holds its name.
    test::WriteFile(home / "autostart", "not a folder");
    const std::string entry = AutostartEntryPath(home.path());
    const Status on = SetAutostart(true, entry, "/opt/brevant/brevant-driver");
    EXPECT_FALSE(on);
    // The failure reason names the autostart folder's path.
    EXPECT_NE(on.reason().find(home / "autostart"), std::string::npos) << on.reason();
    EXPECT_FALSE(IsAutostartOn(entry));
    // The blocking file keeps its contents, and no entry is written.
    EXPECT_EQ(test::ReadFileOrEmpty(home / "autostart"), "not a folder");
}

}  // namespace
}  // namespace brevant
