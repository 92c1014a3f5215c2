/*
 * Checks how a keyboard layout file is read, using the layout_rules.xml fixture and small files
 * written on the spot. LoadKeyboardLayout takes the size, type, image and keys of the root's first
 * child. It derives the key-index and light-index maps and the Fn exclusions from those keys, and
 * returns an empty layout for unusable files. ReloadLayoutKeys reads the same keys and rectangles
 * but leaves the type, image, maps and exclusions empty.
 */
#include "files/keyboard_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace brevant {
namespace {

using test::FixturePath;
using test::TempDir;
using test::WriteFile;

// Collects the key names in stored order, so a comparison shows both which keys were read and
// their order.
std::vector<std::u16string> Names(const KeyboardLayout& layout) {
    std::vector<std::u16string> names;
    for (const auto& key : layout.keys) names.push_back(key.name);
    return names;
}

TEST(KeyboardLayout, ReadsTheFirstChildAndEveryKeyByTheRules) {
    const KeyboardLayout layout = LoadKeyboardLayout(FixturePath("files/layout_rules.xml"));
    ASSERT_TRUE(layout.has_keyboard);
    EXPECT_EQ(layout.width, 640);
    EXPECT_EQ(layout.height, 200);
    EXPECT_EQ(layout.type, 2);
    EXPECT_EQ(layout.image, u"board.png");

    // Every "key" of the first child is drawn, in file order; the second child is never read.
    EXPECT_EQ(Names(layout), (std::vector<std::u16string>{u"Space", u"1", u"Ctrl", u"A", u"A again",
                                                          u"B no key index", u"C bad number",
                                                          u"D leading digits", u"no code"}));

    // Each row gives a key's position in layout.keys with its expected code and two indices;
    // positions 3 and 5 are checked through the maps below instead.
    struct Row {
        size_t key;
        int32_t code;
        int32_t key_index;
        int32_t light_index;
    };
    // Row 0 has light_index 0 and row 6 has key_index 0, so neither enters the maps. Row 8 ("no
    // code") reads code 0 yet keeps its indices 3 and 3.
    for (const Row& row : std::vector<Row>{{0, 0x2C, 60, 0},
                                           {1, 0x1E, 20, 20},
                                           {2, 0xE0, 91, 91},
                                           {4, 0x04, 57, 58},
                                           {6, 0x06, 0, 76},
                                           {7, 0x07, 12, 9},
                                           {8, 0, 3, 3}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(layout.keys[row.key].code, row.code);
        EXPECT_EQ(layout.keys[row.key].key_index, row.key_index);
        EXPECT_EQ(layout.keys[row.key].light_index, row.light_index);
    }

    // Both maps only for keys with both indices above 0; the later duplicate wins.
    const std::map<int32_t, int32_t> keyIndex{
        {0x1E, 20}, {0xE0, 91}, {0x04, 57}, {0x07, 12}, {0, 3}};
    const std::map<int32_t, int32_t> lightIndex{
        {0x1E, 20}, {0xE0, 91}, {0x04, 58}, {0x07, 9}, {0, 3}};
    EXPECT_EQ(layout.key_index_map, keyIndex);
    EXPECT_EQ(layout.light_index_map, lightIndex);
    EXPECT_EQ(layout.KeyIndex(0x2C), 0) << "key_index 60 with light_index 0 is in neither map";
    EXPECT_EQ(layout.LightIndex(0x05), 0) << "light_index 78 with key_index 0 is in neither map";
    EXPECT_EQ(layout.KeyIndex(0x09), 0) << "keys of the second child are not read";

    // Only the exact text "1" excludes a key from the Fn layer.
    EXPECT_EQ(layout.fn_exclusion, (std::set<int32_t>{0x1E}));
    EXPECT_TRUE(layout.FnExcluded(0x1E));
    EXPECT_FALSE(layout.FnExcluded(0xE0));
    EXPECT_FALSE(layout.FnExcluded(0x04));
}

TEST(KeyboardLayout, RectangleRunsFromLeftTopBySize) {
    const KeyboardLayout layout = LoadKeyboardLayout(FixturePath("files/layout_rules.xml"));
    ASSERT_FALSE(layout.keys.empty());
    EXPECT_EQ(layout.keys[0].rect, (KeyRect{10, 20, 50, 50}));
    EXPECT_EQ(layout.keys[0].icon, u"space.png");
    // The second key's rectangle fields are all 0.
    EXPECT_EQ(layout.keys[1].rect, (KeyRect{0, 0, 0, 0})) << "missing numbers read as 0";
}

TEST(KeyboardLayout, ReloadReadsOnlyWhatThePictureNeeds) {
    // Size and keys are read as by LoadKeyboardLayout, but type is 0, image is empty and no map or
    // exclusion is built.
    const KeyboardLayout keys = ReloadLayoutKeys(FixturePath("files/layout_rules.xml"));
    EXPECT_EQ(keys.width, 640);
    EXPECT_EQ(keys.height, 200);
    EXPECT_EQ(keys.type, 0);
    EXPECT_EQ(keys.image, u"");
    ASSERT_EQ(keys.keys.size(), 9u);
    EXPECT_EQ(keys.keys[4].name, u"A again");
    EXPECT_EQ(keys.keys[4].code, 0x04);
    EXPECT_EQ(keys.keys[0].rect, (KeyRect{10, 20, 50, 50}));
    EXPECT_TRUE(keys.key_index_map.empty());
    EXPECT_TRUE(keys.light_index_map.empty());
    EXPECT_TRUE(keys.fn_exclusion.empty());
}

TEST(KeyboardLayout, UnusableFilesGiveAnEmptyLayout) {
    struct Case {
        const char* rule;
        std::string text;
        bool has_keyboard;
    };
    // In every case the keys, maps and exclusions stay empty. Only the last case, a keyboard
    // element without KeyItems, still sets has_keyboard.
    const std::vector<Case> cases = {
        {"wrong root",
         "<Layout><k><KeyItems><key code='4' key_index='1' light_index='1'/>"
         "</KeyItems></k></Layout>",
         false},
        {"second top-level element",
         "<KeyboardLayout><k><KeyItems><key code='4' key_index='1' light_index='1'/></KeyItems>"
         "</k></KeyboardLayout><KeyboardLayout/>",
         false},
        {"unended element",
         "<KeyboardLayout><k><KeyItems><key code='4' key_index='1' "
         "light_index='1'></KeyItems></k></KeyboardLayout>",
         false},
        {"no keyboard element", "<KeyboardLayout><!-- nothing --></KeyboardLayout>", false},
        {"keyboard without KeyItems", "<KeyboardLayout><k width='5'><Items/></k></KeyboardLayout>",
         true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        WriteFile(dir / "layout.xml", c.text);
        const KeyboardLayout layout = LoadKeyboardLayout(dir / "layout.xml");
        EXPECT_EQ(layout.has_keyboard, c.has_keyboard);
        EXPECT_TRUE(layout.keys.empty());
        EXPECT_TRUE(layout.key_index_map.empty());
        EXPECT_TRUE(layout.light_index_map.empty());
        EXPECT_TRUE(layout.fn_exclusion.empty());
    }
    // A file that does not exist gives no keyboard.
    EXPECT_FALSE(LoadKeyboardLayout(dir / "absent.xml").has_keyboard);
}

}  // namespace
}  // namespace brevant
