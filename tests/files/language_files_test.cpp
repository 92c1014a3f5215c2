// The shipped language files: the same numbers in every language, and every number the program
// looks up present and non-empty.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>

#include "app/language_table.h"
#include "app/text_numbers.h"
#include "common/test_support.h"
#include "platform/utf.h"

namespace brevant {
namespace {

// The language numbers whose .lan files are checked; each names a file under language/.
constexpr int kLanguages[] = {1033, 2052, 1028};

using SectionNumbers = std::map<std::string, std::set<int>>;

// Reads the section and key structure of an INI file; a key that is not a plain decimal number
// (no sign, no leading zero) or that appears twice in a section fails the test.
SectionNumbers ReadNumbers(const std::string& path) {
    // Splits the file at '\n' and drops a trailing '\r', so CRLF files read the same. Empty lines
    // and lines starting with ';' are skipped, and a '[' line sets the section to the text before
    // the first ']'. The key is everything before '='; a line without '=' uses the whole line as
    // its key. Keys met before any section land under the empty section name.
    const std::string bytes = test::ReadFileOrEmpty(path);
    EXPECT_FALSE(bytes.empty()) << path;
    EXPECT_TRUE(IsValidUtf8(bytes)) << path;
    SectionNumbers result;
    std::string section;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::string key = line.substr(0, line.find('='));
        // Only digits are allowed, and a leading zero only for "0" itself: "12" passes, "012",
        // "-1" and "" fail.
        const bool plain = !key.empty() &&
                           key.find_first_not_of("0123456789") == std::string::npos &&
                           (key == "0" || key[0] != '0');
        EXPECT_TRUE(plain) << path << ": key '" << key << "'";
        if (!plain) continue;
        // insert(...).second is false when the number is already in that section, which flags the
        // duplicate.
        EXPECT_TRUE(result[section].insert(std::stoi(key)).second)
            << path << ": " << section << " " << key << " twice";
    }
    return result;
}

template <size_t N>
std::set<int> AsSet(const std::array<int, N>& numbers) {
    return std::set<int>(numbers.begin(), numbers.end());
}

// Map equality means no section and no number may be missing or extra in any language.
TEST(LanguageFiles, EveryLanguageCarriesExactlyTheNumbersTheProgramLooksUp) {
    const SectionNumbers expected = {
        {std::string(kMainDialogSection), AsSet(kMainDialogTextNumbers)},
        {std::string(kKeyboardDialogSection), AsSet(kKeyboardDialogTextNumbers)},
        {std::string(kSystemSection), AsSet(kSystemTextNumbers)},
    };
    for (int language : kLanguages) {
        SCOPED_TRACE(language);
        const SectionNumbers numbers =
            ReadNumbers(test::SourceDataPath("language/" + std::to_string(language) + ".lan"));
        EXPECT_EQ(numbers, expected);
    }
}

TEST(LanguageFiles, EveryLookedUpNumberHasATextInEveryLanguage) {
    // The table is given this atomic. The loop changes it between lookups and expects each lookup
    // to answer in the newly set language.
    std::atomic<int> language{0};
    const LanguageTable table(test::SourceDataPath(""), language);
    struct Section {
        std::string_view name;
        std::set<int> numbers;
    };
    const Section sections[] = {{kMainDialogSection, AsSet(kMainDialogTextNumbers)},
                                {kKeyboardDialogSection, AsSet(kKeyboardDialogTextNumbers)},
                                {kSystemSection, AsSet(kSystemTextNumbers)}};
    for (int number : kLanguages) {
        language = number;
        for (const Section& section : sections) {
            for (int text : section.numbers) {
                const std::u16string value = table.Lookup(section.name, text);
                EXPECT_FALSE(value.empty()) << number << " " << section.name << " " << text;
                // The text must be strictly shorter than kMaxLanguageTextLength.
                EXPECT_LT(value.size(), kMaxLanguageTextLength) << "would be cut";
            }
        }
    }
}

TEST(LanguageFiles, PresetEffectNamesFollowTheEffectNumbers) {
    std::atomic<int> language{1033};
    const LanguageTable table(test::SourceDataPath(""), language);
    std::set<std::u16string> names;
    // Effects 1 to 19 are looked up at kPresetEffectTextBase plus the effect number; collecting
    // them in a set makes any repeated name shrink the count below 19.
    for (int effect = 1; effect <= 19; ++effect) {
        names.insert(table.Lookup(kKeyboardDialogSection, kPresetEffectTextBase + effect));
    }
    EXPECT_EQ(names.size(), 19u) << "nineteen distinct effect names";
    EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kPresetEffectTextBase + 1), u"Static");
    EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kPresetEffectTextBase + 7), u"Breathing");
    EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kLightsOffText), u"Lights off");
}

TEST(LanguageFiles, DefaultNamesMatchTheNamesTheListsTranslate) {
    // The lists translate stored default names of another language by these prefixes, so the
    // texts the program stores must be exactly those names.
    std::atomic<int> language{1033};
    const LanguageTable table(test::SourceDataPath(""), language);
    EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kDefaultSchemeNameText), u"New Configuration");
    EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kDefaultMacroNameText), u"New Macro");
    // Both Chinese language files must give the same default scheme and macro names.
    for (int chinese : {2052, 1028}) {
        language = chinese;
        EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kDefaultSchemeNameText), u"新配置方案");
        EXPECT_EQ(table.Lookup(kKeyboardDialogSection, kDefaultMacroNameText), u"新建宏");
    }
}

}  // namespace
}  // namespace brevant
