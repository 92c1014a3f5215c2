/*
 * Loads a device catalogue written to a temporary file and checks that AddWantedDevices turns
 * every entry into a wanted device on an HidDeviceManager backed by a simulated keyboard. The
 * wanted list keeps catalogue order, reads vid and pid as hexadecimal with or without leading
 * zeros, and keeps each product name. After a rescan, the product name alone tells apart two
 * entries that share vid and pid.
 */
#include "app/catalogue_devices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using test::TempDir;
using test::WriteFile;

// Two entries share vid and pid and differ by product name; one has ids with leading zeros.
constexpr char kCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<device.config><Singledevice.info>"
    "<device name='Upper' type='1' vid='3EB5' pid='0930' product_name='Brevant Q93 Gaming Keyboard'"
    " identify='q93' image='a.png' image_none='a_none.png'/>"
    "<device name='Lower' type='1' vid='3eb5' pid='0930' product_name='Other product'/>"
    "<device name='Leading zeros' type='2x' vid='0001' pid='0000ab'/>"
    "<device name='No ids'/>"
    "</Singledevice.info></device.config>";

TEST(CatalogueDevices, EveryEntryBecomesAWantedDeviceToldApartByProductName) {
    TempDir dir;
    const std::string path = dir / "device.xml";
    WriteFile(path, kCatalogue);
    const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);

    sim::SimTransport transport(std::make_shared<sim::SimulatedKeyboard>());
    HidDeviceManager manager(transport);
    AddWantedDevices(catalogue, manager);
    const auto wanted = manager.wanted();
    // Four wanted devices, so the entry with no vid or pid and the one with type '2x' are added
    // too.
    ASSERT_EQ(wanted.size(), 4u);
    EXPECT_EQ(wanted[0].vid, 0x3EB5u);
    EXPECT_EQ(wanted[0].pid, 0x0930u);
    EXPECT_EQ(wanted[0].product_name, u"Brevant Q93 Gaming Keyboard");
    EXPECT_EQ(wanted[1].product_name, u"Other product");
    EXPECT_EQ(wanted[2].vid, 1u);
    EXPECT_EQ(wanted[2].pid, 0xABu);

    // After Rescan only the simulated keyboard is open. The lookup with the first entry's product
    // name gives index 0, while the same vid and pid under "Other product" gives -1.
    manager.Rescan();
    ASSERT_EQ(manager.DeviceCount(), 1u);
    EXPECT_EQ(manager.FindOpenedDevice(0x3EB5, 0x0930, u"Brevant Q93 Gaming Keyboard"), 0);
    EXPECT_EQ(manager.FindOpenedDevice(0x3EB5, 0x0930, u"Other product"), -1);
}

}  // namespace
}  // namespace brevant
