/*
 * Tests how the language number is read at start-up and written from a settings file that stands
 * in for a registry key. It also covers the decimal parsing the read uses and the per-language
 * text tables. It also checks how the two INI helpers edit and read that text. The start-up rules
 * check the returned number and the file left behind: its text, permission bits, inode, symlink
 * and stray temporary files. Language tables are read from .lan files in several encodings, chosen
 * by a shared language number at each lookup.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/language_number.h"
#include "app/language_table.h"
#include "common/test_support.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"

namespace brevant {
namespace {

using test::TempDir;

// The section the store uses for u"Brevant Driver", as the expected file texts show: the name is
// placed under SOFTWARE.
constexpr char16_t kKey[] = u"SOFTWARE\\Brevant Driver";

// Sorted so the comparisons do not depend on directory order. It is used to catch temporary files
// left behind by a rewrite.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Two starts per case: both give the same language. A settings file without any write bit is
// meant to be read-only and is left exactly as it is (also when root runs the program); the key
// counts as one that cannot be opened with write access.
TEST(LanguageNumber, StartUpRules) {
    // kDirectoryInTheWay puts a folder where the file should be. kLinkedFile makes settings.ini a
    // symlink to a file kept elsewhere.
    enum Setup { kNoFile, kFile, kReadOnlyFile, kDirectoryInTheWay, kLinkedFile };
    struct Case {
        const char* name;
        Setup setup;
        const char* initial_file;
        int expected;
        const char* stored_after;  // nullptr: the file must be unchanged
    } cases[] = {
        {"no key: created, 1033 stored", kNoFile, "", 1033, "1033"},
        {"stored 1031 kept", kFile, "[SOFTWARE\\Brevant Driver]\nLCID=1031\n", 1031, nullptr},
        {"stored abc replaced", kFile, "[SOFTWARE\\Brevant Driver]\nLCID=abc\n", 1033, "1033"},
        {"empty key gets 1033", kFile, "[SOFTWARE\\Brevant Driver]\n", 1033, "1033"},
        {"other key only: ours created", kFile, "[SOFTWARE\\Other]\nLCID=1031\n", 1033, "1033"},
        {"key not writable", kReadOnlyFile, "[SOFTWARE\\Brevant Driver]\nLCID=1031\n", 2052,
         nullptr},
        {"read-only file with a value that is no number", kReadOnlyFile,
         "[SOFTWARE\\Brevant Driver]\nLCID=abc\n", 2052, nullptr},
        {"read-only file without our key", kReadOnlyFile, "[SOFTWARE\\Other]\nLCID=1031\n", 2052,
         nullptr},
        {"key cannot be opened at all", kDirectoryInTheWay, "", 2052, nullptr},
        {"settings file linked from elsewhere", kLinkedFile,
         "[SOFTWARE\\Brevant Driver]\nLCID=abc\n", 1033, "1033"},
    };
    // Each case gets its own temporary folder, so no case sees another's file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir / "Brevant Driver/";
        const std::string file = folder + "settings.ini";
        // Only the link case keeps the bytes elsewhere, in dotfiles, while file stays the symlink.
        std::string stored = file;  // where the bytes are kept
        ASSERT_TRUE(CreateFolder(folder));
        switch (c.setup) {
            case kNoFile:
                break;
            case kFile:
                test::WriteFile(file, c.initial_file);
                // 0640 keeps the owner's write bit. The read-only cases use 0444, which has no
                // write bit at all.
                ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
                break;
            case kReadOnlyFile:
                test::WriteFile(file, c.initial_file);
                ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
                break;
            case kDirectoryInTheWay:
                ASSERT_TRUE(CreateFolder(file));
                break;
            case kLinkedFile:
                ASSERT_TRUE(CreateFolder(dir / "dotfiles"));
                stored = dir / "dotfiles/settings.ini";
                test::WriteFile(stored, c.initial_file);
                ASSERT_EQ(::chmod(stored.c_str(), 0640), 0);
                // The relative target resolves from the link's own folder to the dotfiles folder
                // beside it.
                ASSERT_EQ(::symlink("../dotfiles/settings.ini", file.c_str()), 0);
                break;
        }
        struct stat before {};
        // False for the missing-file and directory cases, so the mode and inode checks below only
        // run on an existing regular file.
        const bool existed = ::stat(stored.c_str(), &before) == 0 && S_ISREG(before.st_mode);

        const SettingsKeyStore store(file);
        // The first start may write 1033; the second must read back the same number from what the
        // first left.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            EXPECT_EQ(ReadLanguageNumber(store, u"Brevant Driver"), c.expected);
        }

        if (c.stored_after) {
            EXPECT_EQ(store.QueryString(kKey, u"LCID"), Utf8ToUtf16(c.stored_after));
        } else if (c.setup != kDirectoryInTheWay) {
            EXPECT_EQ(test::ReadFileOrEmpty(stored), c.initial_file);
        }
        if (existed) {
            struct stat after {};
            ASSERT_EQ(::stat(stored.c_str(), &after), 0);
            // Permission bits survive even when the value is rewritten.
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            if (!c.stored_after) {
                // When nothing needed writing, the same inode shows the file was neither replaced
                // nor rewritten.
                EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
            }
        }
        // The link case must write through the symlink: the link stays a link, and no temporary
        // file appears beside its target.
        if (c.setup == kLinkedFile) {
            struct stat link {};
            ASSERT_EQ(::lstat(file.c_str(), &link), 0);
            EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
            EXPECT_EQ(FolderEntries(dir / "dotfiles"), std::vector<std::string>{"settings.ini"});
        }
        // No temporary file is left beside the settings.
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"settings.ini"});
    }
}

// A regular file sits where a folder is needed, so the key cannot be created. The result is 2052,
// and no folder is made.
TEST(LanguageNumber, KeyThatCannotBeCreatedGives2052) {
    TempDir dir;
    test::WriteFile(dir / "not-a-folder", "");
    const SettingsKeyStore store(dir / "not-a-folder/Brevant Driver/settings.ini");
    EXPECT_EQ(ReadLanguageNumber(store, u"Brevant Driver"), 2052);
    EXPECT_FALSE(test::FileExists(dir / "not-a-folder/Brevant Driver"));
}

// The rewrite changes only LCID in our section. Another key there and the same key name in another
// section keep their values.
TEST(LanguageNumber, WriteForALanguageChangeKeepsOtherValues) {
    TempDir dir;
    const std::string file = dir / "settings.ini";
    test::WriteFile(file,
                    "[SOFTWARE\\Brevant Driver]\nLCID=1033\nOther=x\n[SOFTWARE\\B]\nLCID=7\n");
    const SettingsKeyStore store(file);
    ASSERT_TRUE(WriteLanguageNumber(store, u"Brevant Driver", 2052));
    EXPECT_EQ(ReadLanguageNumber(store, u"Brevant Driver"), 2052);
    EXPECT_EQ(store.QueryString(kKey, u"Other"), u"x");
    EXPECT_EQ(store.QueryString(u"SOFTWARE\\B", u"LCID"), u"7");

    // A file meant to be read-only refuses a language change and keeps its text.
    const std::string readOnly = dir / "read-only.ini";
    test::WriteFile(readOnly, "[SOFTWARE\\Brevant Driver]\nLCID=1033\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_FALSE(WriteLanguageNumber(SettingsKeyStore(readOnly), u"Brevant Driver", 2052));
    EXPECT_EQ(test::ReadFileOrEmpty(readOnly), "[SOFTWARE\\Brevant Driver]\nLCID=1033\n");

    // Without any file the key is created first.
    const SettingsKeyStore fresh(dir / "new/settings.ini");
    ASSERT_TRUE(WriteLanguageNumber(fresh, u"Brevant Driver", 1028));
    EXPECT_EQ(ReadLanguageNumber(fresh, u"Brevant Driver"), 1028);
}

// Leading spaces are skipped and reading stops at the first non-digit. A sign is accepted, no
// digits gives 0, and overflow clamps to 2147483647.
TEST(LanguageNumber, DecimalPrefix) {
    struct Case {
        std::u16string text;
        int value;
    } cases[] = {{u"1031", 1031},   {u"abc", 0}, {u"", 0},
                 {u" 2052x", 2052}, {u"-5", -5}, {u"99999999999", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(ParseDecimalPrefix(c.text), c.value);
}

class LanguageTableTest : public ::testing::Test {
  protected:
    // 1033.lan tests spacing, quotes, a non-numeric key and a 300-character value. 2052.lan is
    // UTF-16LE with CRLF line ends, and 1028.lan is UTF-8 with a byte-order mark.
    void SetUp() override {
        ASSERT_TRUE(CreateFolder(dir.path() + "language"));
        test::WriteFile(dir / "language/1033.lan",
                        "[MAIN.DIALOG]\n1=Brevant Driver\n2 = Store \n[SYS]\n1=OK\n"
                        "[KB.DIALOG]\n5=\"Quoted\"\nlong=" +
                            std::string(300, 'x') + "\n300=" + std::string(300, 'y') + "\n");
        // UTF-16LE with a byte-order mark, as some editors save it.
        std::u16string text = u"[MAIN.DIALOG]\r\n1=驱动程序\r\n[SYS]\r\n1=确定\r\n";
        // FF FE is the little-endian byte-order mark. Each code unit is then written low byte
        // first.
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        test::WriteFile(dir / "language/2052.lan", bytes);
        test::WriteFile(dir / "language/1028.lan", "\xEF\xBB\xBF[MAIN.DIALOG]\n1=驅動程式\n");
    }
    TempDir dir;
    // Shared by reference with the table, so changing it here switches the file the next lookup
    // reads.
    std::atomic<int> language{1033};
};

// Traced: "2 = Store " comes back trimmed and the section match ignores case. Surrounding quotes
// are removed, and a missing number, section or language file gives empty text. The 300-character
// value comes back as 259 characters.
TEST_F(LanguageTableTest, Lookups) {
    LanguageTable table(dir.path(), language);
    struct Case {
        int lcid;
        const char* section;
        int number;
        std::u16string expected;
    } cases[] = {
        {1033, "MAIN.DIALOG", 1, u"Brevant Driver"},
        {1033, "MAIN.DIALOG", 2, u"Store"},
        {1033, "main.dialog", 1, u"Brevant Driver"},
        {1033, "KB.DIALOG", 5, u"Quoted"},
        {1033, "MAIN.DIALOG", 3, u""},
        {1033, "NO.SECTION", 1, u""},
        {1033, "KB.DIALOG", 300, std::u16string(259, u'y')},
        {2052, "MAIN.DIALOG", 1, u"驱动程序"},
        {2052, "SYS", 1, u"确定"},
        {1028, "MAIN.DIALOG", 1, u"驅動程式"},
        {1031, "MAIN.DIALOG", 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.section + " " + std::to_string(c.number));
        language = c.lcid;
        EXPECT_EQ(table.Lookup(c.section, c.number), c.expected);
    }
}

// Nothing is cached: a changed language number or a rewritten file shows at the very next lookup.
TEST_F(LanguageTableTest, ReadsTheFileAtEveryLookup) {
    LanguageTable table(dir.path(), language);
    // The path is the folder, "language/", the number and ".lan".
    EXPECT_EQ(table.FilePath(), dir.path() + "language/1033.lan");
    EXPECT_EQ(table.Lookup("SYS", 1), u"OK");
    language = 2052;
    EXPECT_EQ(table.Lookup("SYS", 1), u"确定");
    language = 1033;
    test::WriteFile(dir / "language/1033.lan", "[SYS]\n1=Okay\n");
    EXPECT_EQ(table.Lookup("SYS", 1), u"Okay");
}

// Traced: section and key match without case, so "a"/"X" replaces x=1 and writes the new spelling.
// A new key goes at the end of its section, and a missing section goes at the end of the text. The
// lookup trims spaces and CR, and a key before any section does not belong to [A].
TEST(IniFile, SetReplacesAddsAndKeepsTheRest) {
    const std::u16string text = u"; comment\n[A]\nx=1\n[B]\ny=2\n";
    EXPECT_EQ(IniSet(text, u"a", u"X", u"9"), u"; comment\n[A]\nX=9\n[B]\ny=2\n");
    EXPECT_EQ(IniSet(text, u"A", u"z", u"3"), u"; comment\n[A]\nx=1\nz=3\n[B]\ny=2\n");
    EXPECT_EQ(IniSet(text, u"B", u"z", u"3"), u"; comment\n[A]\nx=1\n[B]\ny=2\nz=3\n");
    EXPECT_EQ(IniSet(text, u"C", u"z", u"3"), u"; comment\n[A]\nx=1\n[B]\ny=2\n[C]\nz=3\n");
    EXPECT_EQ(IniLookup(u"[A]\r\nk = v \r\n", u"A", u"k"), u"v");
    EXPECT_EQ(IniLookup(u"k=v\n[A]\n", u"A", u"k"), std::nullopt);
}

}  // namespace
}  // namespace brevant
