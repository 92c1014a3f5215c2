/*
 * Exercises the device catalogue reader. Each test writes XML text into a temporary directory and
 * loads it with LoadDeviceCatalogue. It then checks the parsed entries, the picture list and the
 * three buttons, along with the address from ReadUpdateAddress and the result of
 * DeviceCataloguePresent. Catalogue joins the section constants into one document, so each test
 * changes only which sections appear and in what order. The cases cover hex id parsing, the order
 * sections must come in, rejection of malformed files, and the full element path the update
 * address needs.
 */
#include "files/device_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"

namespace brevant {
namespace {

using test::TempDir;
using test::WriteFile;

// Four device elements. Two have the same ids written in upper and lower case hex. One has a type
// with trailing letters and zero-padded ids. The last has no attributes, and the first test
// expects it to read as zeros.
constexpr char kDevices[] =
    "<Singledevice.info>"
    "<device name='Upper' type='1' vid='3EB5' pid='0930' product_name='Brevant Q93 Gaming Keyboard'"
    " identify='q93' image='a.png' image_none='a_none.png'/>"
    "<device name='Lower' type='1' vid='3eb5' pid='0930' product_name='Other product'/>"
    "<device name='Leading zeros' type='2x' vid='0001' pid='0000ab'/>"
    "<device name='No ids'/>"
    "</Singledevice.info>";
// Two picture paths. The ordering test expects these to be read only when this section follows the
// device list.
constexpr char kPictures[] = "<image.page><file path='p1.png'/><file path='p2.png'/></image.page>";
// The store button has show='0', so it is expected to be found but hidden, while user and website
// are shown.
constexpr char kButtons[] =
    "<main.button><user show='1' data='manual.pdf'/><website show='1' data='https://w.example/'/>"
    "<store show='0' data='https://s.example/'/></main.button>";
constexpr char kUpdate[] = "<upgrade.url><software url='https://u.example/'/></upgrade.url>";

// Wraps the given sections, in order, inside a device.config root after an XML declaration ending
// in CRLF. For example, {kPictures} gives the declaration, then <device.config>, the picture
// section and </device.config>.
std::string Catalogue(const std::vector<std::string>& sections) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<device.config>";
    for (const auto& s : sections) text += s;
    return text + "</device.config>";
}

TEST(DeviceCatalogue, ReadsEntriesPicturesButtonsAndUpdateAddress) {
    TempDir dir;
    const std::string path = DeviceCataloguePath(dir.path());
    WriteFile(path, Catalogue({kDevices, kPictures, kButtons, kUpdate}));
    const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);

    // All four device elements become entries, including the one with no attributes.
    ASSERT_EQ(catalogue.entries.size(), 4u);
    const CatalogueEntry& first = catalogue.entries[0];
    EXPECT_EQ(first.name, u"Upper");
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.product_name, u"Brevant Q93 Gaming Keyboard");
    EXPECT_EQ(first.identify, u"q93");
    EXPECT_EQ(first.image, u"a.png");
    EXPECT_EQ(first.image_none, u"a_none.png");
    // connected and device_index do not come from the file, and the loader is expected to start
    // them at 0 and -1.
    EXPECT_EQ(first.connected, 0);
    EXPECT_EQ(first.device_index, -1);

    struct Ids {
        int32_t type, vid, pid;
    };
    // Ids are expected to parse as hex: '0001' gives 1 and '0000ab' gives 0xAB. Type '2x' is
    // expected to read as 2, and missing attributes as 0.
    const std::vector<Ids> expected = {
        {1, 0x3EB5, 0x0930}, {1, 0x3EB5, 0x0930}, {2, 1, 0xAB}, {0, 0, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(catalogue.entries[i].type, expected[i].type);
        EXPECT_EQ(catalogue.entries[i].vid, expected[i].vid) << "hexadecimal in either case";
        EXPECT_EQ(catalogue.entries[i].pid, expected[i].pid) << "leading zeros do not matter";
    }

    EXPECT_EQ(catalogue.pictures, (std::vector<std::u16string>{u"p1.png", u"p2.png"}));
    EXPECT_TRUE(catalogue.user.found);
    EXPECT_EQ(catalogue.user.data, u"manual.pdf");
    EXPECT_TRUE(catalogue.website.found);
    EXPECT_TRUE(catalogue.website.visible);
    EXPECT_EQ(catalogue.website.data, u"https://w.example/");
    EXPECT_TRUE(catalogue.store.found);
    EXPECT_FALSE(catalogue.store.visible) << "show 0 hides the button";
    EXPECT_EQ(ReadUpdateAddress(path), u"https://u.example/");
    EXPECT_TRUE(DeviceCataloguePresent(path));
}

TEST(DeviceCatalogue, SectionsAreOnlySeenInTheirOrder) {
    struct Case {
        const char* rule;
        std::vector<std::string> sections;
        size_t entries;
        size_t pictures;
        bool user, website, store;
    };
    // Each case gives sections in file order with the expected counts. Pictures and buttons are
    // kept only when they come after the device list, but the device list itself is read wherever
    // it sits. A store placed before the website is lost, yet a store with no website at all is
    // kept.
    const std::vector<Case> cases = {
        {"buttons before devices are lost",
         {kButtons, kDevices, kPictures},
         4,
         2,
         false,
         false,
         false},
        {"pictures before devices are lost",
         {kPictures, kDevices, kButtons},
         4,
         0,
         true,
         true,
         true},
        {"devices after buttons are still read",
         {kButtons, kPictures, kDevices},
         4,
         0,
         false,
         false,
         false},
        {"no device list", {kPictures, kButtons}, 0, 2, true, true, true},
        {"store before website loses the store",
         {kDevices,
          "<main.button><store show='1' data='s'/><website show='1' data='w'/></main.button>"},
         4,
         0,
         false,
         true,
         false},
        {"missing website leaves it alone",
         {kDevices, "<main.button><user data='u'/><store show='1' data='s'/></main.button>"},
         4,
         0,
         true,
         false,
         true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The same path is rewritten for each case, so every load sees only that case's text.
        const std::string path = dir / "device.xml";
        WriteFile(path, Catalogue(c.sections));
        const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);
        EXPECT_EQ(catalogue.entries.size(), c.entries);
        EXPECT_EQ(catalogue.pictures.size(), c.pictures);
        EXPECT_EQ(catalogue.user.found, c.user);
        EXPECT_EQ(catalogue.website.found, c.website);
        EXPECT_EQ(catalogue.store.found, c.store);
    }
}

TEST(DeviceCatalogue, BrokenFilesGiveAnEmptyCatalogue) {
    struct Case {
        const char* rule;
        std::string text;
    };
    // Each text is invalid as a catalogue: it has two top-level elements, a different root, an
    // unclosed device list, or nothing at all. Nothing is expected back from any of them, not even
    // sections that came before the fault.
    const std::vector<Case> cases = {
        {"second top-level element", Catalogue({kDevices, kButtons, kUpdate}) + "<device.config/>"},
        {"other root", "<catalogue>" + std::string(kDevices) + kUpdate + "</catalogue>"},
        {"device list never ended", "<device.config><Singledevice.info><device vid='1' pid='2'/>" +
                                        std::string(kUpdate) + "</device.config>"},
        {"empty file", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string path = dir / "device.xml";
        WriteFile(path, c.text);
        const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);
        EXPECT_TRUE(catalogue.entries.empty());
        EXPECT_TRUE(catalogue.pictures.empty());
        EXPECT_FALSE(catalogue.website.found);
        EXPECT_EQ(ReadUpdateAddress(path), u"");
        EXPECT_FALSE(DeviceCataloguePresent(path));
    }
    // A file that does not exist is treated like a broken one.
    EXPECT_TRUE(LoadDeviceCatalogue(dir / "absent.xml").entries.empty());
    EXPECT_FALSE(DeviceCataloguePresent(dir / "absent.xml"));
}

TEST(DeviceCatalogue, UpdateAddressNeedsTheWholePath) {
    TempDir dir;
    const std::string path = dir / "device.xml";
    // A url on a hardware element under upgrade.url is expected to give an empty address, and so
    // is a software element outside upgrade.url.
    WriteFile(path, Catalogue({kDevices, "<upgrade.url><hardware url='x'/></upgrade.url>"}));
    EXPECT_EQ(ReadUpdateAddress(path), u"");
    WriteFile(path, Catalogue({kDevices, "<software url='x'/>"}));
    EXPECT_EQ(ReadUpdateAddress(path), u"");
}

}  // namespace
}  // namespace brevant
