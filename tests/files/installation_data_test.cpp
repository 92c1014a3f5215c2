// The installation's own data files: they must read cleanly and agree with the program's tables
// and with the simulated keyboard.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/test_support.h"
#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "files/xml_document.h"
#include "platform/utf.h"
#include "protocol/key_tables.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using test::SourceDataPath;

// Log entries that only describe a normal read.
bool OnlyReadEntries(std::u16string_view log) {
    // Splits the log at each '\n' and requires every line to start with "read " or "bom ". An
    // empty log returns true, and a final newline adds no extra line, because start then equals
    // the size. An empty line in the middle fails.
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find(u'\n', start);
        if (end == std::u16string_view::npos) end = log.size();
        const std::u16string_view line = log.substr(start, end - start);
        if (line.substr(0, 5) != u"read " && line.substr(0, 4) != u"bom ") return false;
        start = end + 1;
    }
    return true;
}

// Both shipped files must load and parse with nothing but read entries in the log. The last check
// requires at least one "read" entry, so an empty log cannot pass.
TEST(InstallationData, ShippedXmlFilesReadWithoutASingleLogError) {
    for (const char* name : {kDeviceCatalogueFileName, kKeyboardLayoutFileName}) {
        SCOPED_TRACE(name);
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(SourceDataPath(name)));
        EXPECT_TRUE(doc.Parse());
        EXPECT_TRUE(OnlyReadEntries(doc.ResultLog())) << Utf16ToUtf8(doc.ResultLog());
        EXPECT_TRUE(XmlLogHas(doc.ResultLog(), u"read"));
    }
}

TEST(InstallationData, CatalogueListsTheSimulatedKeyboard) {
    const std::string path = DeviceCataloguePath(SourceDataPath(""));
    const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);
    ASSERT_FALSE(catalogue.entries.empty());
    // The first catalogue entry must carry the simulated keyboard's vendor id, product id and
    // product name, and have its name, identify and both image fields filled in.
    const CatalogueEntry& q93 = catalogue.entries[0];
    EXPECT_EQ(q93.type, kKeyboardDeviceType);
    EXPECT_EQ(q93.vid, sim::kSimVendorId);
    EXPECT_EQ(q93.pid, sim::kSimProductId);
    EXPECT_EQ(q93.product_name, sim::kSimProduct);
    EXPECT_FALSE(q93.name.empty());
    EXPECT_FALSE(q93.identify.empty());
    EXPECT_FALSE(q93.image.empty());
    EXPECT_FALSE(q93.image_none.empty());
    for (const auto& entry : catalogue.entries) EXPECT_EQ(entry.type, kKeyboardDeviceType);

    EXPECT_FALSE(catalogue.pictures.empty());
    EXPECT_TRUE(catalogue.user.found);
    EXPECT_TRUE(catalogue.website.found && catalogue.website.visible);
    EXPECT_TRUE(catalogue.store.found && catalogue.store.visible);
    // rfind at position 0 checks that each address begins with the https scheme.
    EXPECT_EQ(catalogue.website.data.rfind(u"https://", 0), 0u);
    EXPECT_EQ(catalogue.store.data.rfind(u"https://", 0), 0u);

    const std::u16string update = ReadUpdateAddress(path);
    EXPECT_EQ(update.rfind(u"https://", 0), 0u);
    // The empty check comes before back(), which must not be called on an empty string; the
    // address must end in '/'.
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(update.back(), u'/');
    EXPECT_TRUE(DeviceCataloguePresent(path));
}

TEST(InstallationData, LayoutIndicesAreTheBuiltInTables) {
    const KeyboardLayout layout = LoadKeyboardLayout(KeyboardLayoutPath(SourceDataPath("")));
    ASSERT_TRUE(layout.has_keyboard);
    // The layout must hold exactly 104 keys.
    EXPECT_EQ(layout.keys.size(), 104u) << "full-size ANSI: 104 keys with Fn for the right GUI key";

    // The keys without a row in the built-in key-index table: the keypad, on purpose.
    const std::set<int32_t> keypad = {0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B,
                                      0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63};
    std::set<int32_t> codes;
    std::set<int32_t> withoutKeyIndex;
    for (const LayoutKey& key : layout.keys) {
        SCOPED_TRACE(key.code);
        // insert(...).second is false for a code already seen, so a duplicate code fails here.
        EXPECT_TRUE(codes.insert(key.code).second) << "each code once";
        EXPECT_EQ(key.key_index, BuiltInKeyIndex(key.code));
        EXPECT_EQ(key.light_index, LightIndexTable(key.code));
        EXPECT_GT(key.light_index, 0) << "every key of the keyboard has an LED";
        if (key.key_index == 0) withoutKeyIndex.insert(key.code);
        // KeyIndex gives the key's key_index only when its light index is above 0, and 0
        // otherwise.
        EXPECT_EQ(layout.KeyIndex(key.code), key.light_index > 0 ? key.key_index : 0);
        EXPECT_FALSE(key.name.empty());
        EXPECT_FALSE(key.desc.empty());
    }
    EXPECT_EQ(withoutKeyIndex, keypad);
    // 104 keys minus the 17 keypad codes leaves 87 entries in each map.
    EXPECT_EQ(layout.key_index_map.size(), 104u - keypad.size());
    EXPECT_EQ(layout.light_index_map.size(), layout.key_index_map.size());

    // The Fn key cannot take an Fn-layer function.
    // Fn is key code 175 (0xAF); the Fn layer cannot take a function for it.
    EXPECT_TRUE(layout.FnExcluded(0xAF));
    EXPECT_EQ(layout.fn_exclusion.size(), 1u);
    // Fn has key index 96 and light index 97.
    EXPECT_EQ(layout.KeyIndex(0xAF), 96);
    EXPECT_EQ(layout.LightIndex(0xAF), 97);
}

TEST(InstallationData, LayoutRectanglesFitThePictureAndDoNotOverlap) {
    const KeyboardLayout layout = LoadKeyboardLayout(KeyboardLayoutPath(SourceDataPath("")));
    ASSERT_GT(layout.width, 0);
    ASSERT_GT(layout.height, 0);
    EXPECT_FALSE(layout.image.empty());
    int32_t spaceWidth = 0;
    int32_t letterWidth = 0;
    for (size_t i = 0; i < layout.keys.size(); ++i) {
        const KeyRect& a = layout.keys[i].rect;
        SCOPED_TRACE(layout.keys[i].code);
        EXPECT_GE(a.left, 0);
        EXPECT_GE(a.top, 0);
        EXPECT_LE(a.right, layout.width);
        EXPECT_LE(a.bottom, layout.height);
        // Each key must be more than 20 pixels wide and high.
        EXPECT_GT(a.right - a.left, 20);
        EXPECT_GT(a.bottom - a.top, 20);
        for (size_t j = i + 1; j < layout.keys.size(); ++j) {
            const KeyRect& b = layout.keys[j].rect;
            // Two rectangles are apart when one lies wholly to one side of the other on either
            // axis; shared edges count as apart. Each pair is checked once, since j starts after
            // i.
            const bool apart =
                a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
            EXPECT_TRUE(apart) << "overlaps key " << layout.keys[j].code;
        }
        if (layout.keys[i].code == 0x2C) spaceWidth = a.right - a.left;
        if (layout.keys[i].code == 0x04) letterWidth = a.right - a.left;
    }
    // The key with code 0x2C must be more than five times as wide as the key with code 0x04.
    EXPECT_GT(spaceWidth, 5 * letterWidth) << "wide keys are wide";
}

}  // namespace
}  // namespace brevant
