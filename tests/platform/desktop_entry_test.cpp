/*
 * Exercises three things from the desktop-entry helpers. ParseDesktopExec splits an Exec line into
 * arguments: on blanks, dropping field codes, turning %% into %, honouring quotes and backslash
 * escapes. DesktopEntryCommand reads a .desktop file and takes the Exec line only from the
 * [Desktop Entry] group of an application. IsDesktopEntryPath judges a path by its name. Each
 * table row pairs an input with the arguments expected, and an empty expectation stands for an
 * error.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "platform/desktop_entry.h"

namespace brevant {
namespace {

TEST(DesktopEntry, ExecLineIntoArguments) {
    using Args = std::vector<std::string>;
    const struct {
        const char* rule;
        const char* exec;
        Args args;  // empty: an error
    } rows[] = {
        {"blanks split the arguments", "gedit  --new-window", {"gedit", "--new-window"}},
        {"file and address codes are left out",
         "vlc %U --started-from-file %f",
         {"vlc", "--started-from-file"}},
        {"icon, name and location codes too", "app %i %c %k", {"app"}},
        {"a doubled percent is a percent sign", "printf 100%%", {"printf", "100%"}},
        {"quotes keep blanks", "\"/opt/my app/run\" -x", {"/opt/my app/run", "-x"}},
        {"backslash escapes in quotes",
         "sh -c \"echo \\\"a\\\" \\$HOME\"",
         {"sh", "-c", "echo \"a\" $HOME"}},
        {"an unterminated quote is an error", "\"/opt/app", {}},
        {"only field codes is an error", "%U", {}},
        {"empty is an error", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        const auto parsed = ParseDesktopExec(row.exec);
        // An empty list can stand for an error because every valid line keeps at least one
        // argument; a line of only field codes is itself an error.
        if (row.args.empty()) {
            EXPECT_FALSE(parsed);
        } else {
            // ASSERT rather than EXPECT, so the next line never dereferences a failed result.
            ASSERT_TRUE(parsed) << parsed.status().reason();
            EXPECT_EQ(*parsed, row.args);
        }
    }
}

TEST(DesktopEntry, TheApplicationGroupsExecLine) {
    test::TempDir dir;
    const struct {
        const char* rule;
        const char* file;
        std::vector<std::string> args;  // empty: an error
    } rows[] = {
        {"Exec of the Desktop Entry group",
         "[Desktop Entry]\nName=Calc\nType=Application\nExec=gnome-calculator\n"
         "[Desktop Action new]\nExec=other\n",
         {"gnome-calculator"}},
        {"CRLF lines", "[Desktop Entry]\r\nExec=run -v\r\n", {"run", "-v"}},
        {"another group's Exec does not count", "[Desktop Action x]\nExec=other\n", {}},
        {"a link is no application", "[Desktop Entry]\nType=Link\nExec=x\n", {}},
        {"no Exec", "[Desktop Entry]\nType=Application\n", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // One path is rewritten for each row, so each row reads only its own file contents.
        const std::string path = dir / "a.desktop";
        test::WriteFile(path, row.file);
        const auto command = DesktopEntryCommand(path);
        if (row.args.empty()) {
            EXPECT_FALSE(command);
        } else {
            ASSERT_TRUE(command) << command.status().reason();
            EXPECT_EQ(*command, row.args);
        }
    }
    // A file that does not exist is an error, not an empty command.
    EXPECT_FALSE(DesktopEntryCommand(dir / "missing.desktop"));
    EXPECT_TRUE(IsDesktopEntryPath("/usr/share/applications/org.gnome.Calculator.desktop"));
    // A bare ".desktop" is rejected, so the name needs something before the suffix;
    // "/usr/bin/desktop" has no dotted suffix at all.
    EXPECT_FALSE(IsDesktopEntryPath(".desktop"));
    EXPECT_FALSE(IsDesktopEntryPath("/usr/bin/desktop"));
}

}  // namespace
}  // namespace brevant
