/*
 * Checks how HidDeviceManager chooses and opens keyboards that a simulated transport reports. Each
 * test registers wanted entries of vendor id, product id and product name, calls Rescan, and then
 * queries DeviceCount, DeviceInfo, FindOpenedDevice, GetDeviceVersion or DeniedDevices. Every test
 * builds its own SimTransport around fresh SimulatedKeyboard objects, so the open counters, access
 * flags and plug state start clean. Together the expectations fix these rules: an interface
 * qualifies only with a 65-byte feature report, the report id included; product names match
 * exactly; enumeration order decides between keyboards; closing and scanning with nothing wanted
 * are harmless.
 */
#include <gtest/gtest.h>

#include "device/hid_device_manager.h"
#include "sim/sim_descriptors.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::SimIdentity;
using sim::SimTransport;
using sim::SimulatedKeyboard;

// Builds a simulated keyboard that differs from the default only in product id, product name and
// serial. This lets several keyboards share one transport and still be told apart through
// FindOpenedDevice.
std::shared_ptr<SimulatedKeyboard> Keyboard(uint16_t pid, std::u16string product,
                                            std::string serial) {
    SimIdentity id;
    id.pid = pid;
    id.product = std::move(product);
    id.serial = std::move(serial);
    return std::make_shared<SimulatedKeyboard>(id);
}

// The default keyboard offers interface 0 first, which the manager rejects, and then interface 1.
// That is why the expected path is PathOf(1) and the transport counts two opens.
TEST(HidDeviceManager, ScanOpensOnlyTheInterfaceWith65ByteFeatureReports) {
    SimTransport transport(std::make_shared<SimulatedKeyboard>());
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    // A wanted entry alone does not make opened() true; only a Rescan does.
    EXPECT_FALSE(manager.opened());
    manager.Rescan();
    EXPECT_TRUE(manager.opened());
    EXPECT_FALSE(manager.busy());
    ASSERT_EQ(manager.DeviceCount(), 1u);
    // Index 0 is the single device counted just above, so dereferencing the result is expected to
    // be valid here.
    const auto info = *manager.DeviceInfo(0);
    EXPECT_EQ(info.path, transport.keyboard()->PathOf(1));
    EXPECT_EQ(info.manufacturer, u"Brevant");
    EXPECT_EQ(info.product, sim::kSimProduct);
    EXPECT_EQ(info.serial_number, u"SIM0001");
    // Interface 0 was opened, found too short and closed; the walk stopped at interface 1.
    EXPECT_EQ(transport.opens(), 2);
}

// Shows the path of a keyboard whose node cannot be opened: it is listed by DeniedDevices but is
// not counted, and the listing lasts only while the keyboard is present and still refused.
TEST(HidDeviceManager, AKeyboardThisUserMayNotOpenIsListedWithItsNodeUntilItOpens) {
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    keyboard->SetAccessDenied(true);
    SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 0u);
    auto denied = manager.DeniedDevices();
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0].vid, sim::kSimVendorId);
    // The denied entry carries the node of interface 0, which is the first node the walk tried.
    EXPECT_EQ(denied[0].path, keyboard->PathOf(0));

    // The rule installed and the keyboard plugged in again: it opens and is no longer listed.
    keyboard->SetAccessDenied(false);
    // Once access is allowed, the same manager opens the keyboard on the next Rescan, and the
    // denied list is expected to be empty rather than still holding the earlier entry.
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 1u);
    EXPECT_TRUE(manager.DeniedDevices().empty());

    // Unplugged: neither opened nor denied.
    keyboard->SetAccessDenied(true);
    keyboard->Unplug();
    // Access is still denied, but the keyboard is absent, so nothing is listed. A denied entry
    // stands only for a node that this scan actually saw.
    manager.Rescan();
    EXPECT_TRUE(manager.DeniedDevices().empty());
}

// The product-name part of a wanted entry: an empty name accepts any product, while any other name
// must equal the product string exactly, letter case included.
TEST(HidDeviceManager, WantedRules) {
    struct Case {
        const char* name;
        std::u16string wanted_product;
        size_t opened;
    } cases[] = {
        {"empty product name matches any", u"", 1},
        {"exact product name", sim::kSimProduct, 1},
        {"letter case differs", u"brevant q93 gaming keyboard", 0},
        {"other product", u"Brevant K1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport and manager for each case, so that a device opened in one case cannot be
        // counted in the next.
        SimTransport transport(std::make_shared<SimulatedKeyboard>());
        HidDeviceManager manager(transport);
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, c.wanted_product);
        manager.Rescan();
        EXPECT_EQ(manager.DeviceCount(), c.opened);
    }
}

TEST(HidDeviceManager, FeatureReportOf64BytesNeverQualifies) {
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    // Only this copy is changed; the shared kConfigurationDescriptor stays as it is for the other
    // tests.
    auto short_config = sim::kConfigurationDescriptor;
    short_config[15] = 0x3F;  // Report Count 63: 64 bytes with the report id
    // Replaces the default interfaces with the boot keyboard descriptor on interface 0 and the
    // shortened descriptor on interface 1. Neither interface then qualifies.
    keyboard->SetInterfaces(
        {{0, sim::kBootKeyboardDescriptor, {{1, 6}}}, {1, short_config, {{0xFF00, 1}}}});
    SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 0u);
    // opened() is true even though no device qualified. As the test expects, the flag follows the
    // scan, not the device count.
    EXPECT_TRUE(manager.opened());
}

// Both keyboards are wanted, but only one is kept. The kept one is the keyboard added first to the
// transport (0x0931), even though 0x0930 comes first in the wanted list.
TEST(HidDeviceManager, OfTwoWantedKeyboardsOnlyTheFirstIsOpened) {
    SimTransport transport;
    transport.Add(Keyboard(0x0931, u"Second", "B"));
    transport.Add(Keyboard(0x0930, u"First", "A"));
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, 0x0930, u"");
    manager.AddWantedDevice(sim::kSimVendorId, 0x0931, u"");
    manager.Rescan();
    ASSERT_EQ(manager.DeviceCount(), 1u);
    // Enumeration order decides, not the order of the wanted list.
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, 0x0931, u""), 0);
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, 0x0930, u""), -1);
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, 0x0931, u"Second"), 0);
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, 0x0931, u"second"), -1);
}

// GetDeviceVersion is false before any scan and for indices outside the opened list (1 and -1). It
// is true for index 0 once the default keyboard is open, and 261 is the value that keyboard
// reports.
TEST(HidDeviceManager, DeviceVersionAndIndexRules) {
    SimTransport transport(std::make_shared<SimulatedKeyboard>());
    HidDeviceManager manager(transport);
    // The starting value 7 is checked by nothing; only the value after a successful call is
    // compared.
    uint32_t version = 7;
    EXPECT_FALSE(manager.GetDeviceVersion(0, version));
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    EXPECT_TRUE(manager.GetDeviceVersion(0, version));
    EXPECT_EQ(version, 261u);
    EXPECT_FALSE(manager.GetDeviceVersion(1, version));
    EXPECT_FALSE(manager.GetDeviceVersion(-1, version));
    // An id pair that was never wanted and never opened gives -1.
    EXPECT_EQ(manager.FindOpenedDevice(1, 2, u""), -1);
}

TEST(HidDeviceManager, CloseAllTwiceAndRescanAfterUnplug) {
    auto keyboard = std::make_shared<SimulatedKeyboard>();
    SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    // CloseAllDevices empties the list and clears opened(). The second call, on a manager that is
    // already closed, is expected to change neither.
    manager.CloseAllDevices();
    EXPECT_FALSE(manager.opened());
    EXPECT_EQ(manager.DeviceCount(), 0u);
    manager.CloseAllDevices();
    EXPECT_FALSE(manager.opened());

    keyboard->Unplug();
    // A scan with the keyboard unplugged still sets opened() but finds nothing. After Plug, the
    // next Rescan puts the keyboard back at index 0.
    manager.Rescan();
    EXPECT_TRUE(manager.opened());
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, sim::kSimProductId, u""), -1);
    keyboard->Plug();
    manager.Rescan();
    EXPECT_EQ(manager.FindOpenedDevice(sim::kSimVendorId, sim::kSimProductId, u""), 0);
}

TEST(HidDeviceManager, NothingWantedNothingOpened) {
    SimTransport transport(std::make_shared<SimulatedKeyboard>());
    HidDeviceManager manager(transport);
    // With nothing wanted, Rescan opens no node at all (opens() stays 0) instead of opening nodes
    // and rejecting them.
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 0u);
    EXPECT_EQ(transport.opens(), 0);
}

}  // namespace
}  // namespace brevant
