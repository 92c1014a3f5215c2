/*
 * Checks how hidraw device paths from udev become device-change events carrying Windows-style HID
 * interface names, and which events concern a keyboard. The first test feeds action and devpath
 * pairs to EventFromHidrawDevpath; the second builds names with HidInterfaceName and asks
 * DeviceChangeConcerns about vendor 3EB5, product 0930.
 */
#include <gtest/gtest.h>

#include "platform/device_change.h"

namespace brevant {
namespace {

// The interface number comes from the USB interface part of the path: "1-2.4:1.2" gives MI_02, and
// lower-case ids come out upper-case. The uhid path has no such part and gets MI_00. The "change"
// case and the path without a HID id are expected not to parse.
TEST(DeviceChange, InterfaceNamesFromUdevPaths) {
    struct Case {
        const char* action;
        const char* devpath;
        bool parsed;
        // Left empty for cases that are not expected to parse; it is never read for them.
        std::u16string name_prefix;
    } cases[] = {
        {"add",
         "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:3EB5:0930.0007/hidraw/hidraw4",
         true, u"\\\\?\\HID#VID_3EB5&PID_0930&MI_00#hidraw4#"},
        {"remove",
         "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.4:1.2/0003:3eb5:0930.0009/hidraw/hidraw6",
         true, u"\\\\?\\HID#VID_3EB5&PID_0930&MI_02#hidraw6#"},
        {"change", "/devices/x/1-2:1.0/0003:3EB5:0930.0007/hidraw/hidraw4", false, u""},
        {"add", "/devices/virtual/misc/uhid/0005:046D:B342.0001/hidraw/hidraw1", true,
         u"\\\\?\\HID#VID_046D&PID_B342&MI_00#"},
        {"add", "/devices/platform/no-hid-here/hidraw/hidraw2", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devpath);
        const auto event = EventFromHidrawDevpath(c.action, c.devpath);
        ASSERT_EQ(event.has_value(), c.parsed);
        if (!event) continue;
        // Only "add" is expected to give an arrival; the one other parsed action here, "remove",
        // gives a removal.
        EXPECT_EQ(event->event,
                  std::string(c.action) == "add" ? kDeviceArrival : kDeviceRemoveComplete);
        EXPECT_EQ(event->name.substr(0, c.name_prefix.size()), c.name_prefix);
    }
}

// The lower-case name still counts, so the match ignores case, while an event code other than
// arrival or removal, or a device type other than an interface, does not count.
TEST(DeviceChange, OnlyInterfaceZeroOfTheEntrysIdsCounts) {
    const auto name = [](uint16_t vid, uint16_t pid, int mi) {
        return HidInterfaceName(vid, pid, mi, "hidraw0");
    };
    struct Case {
        const char* what;
        DeviceChangeEvent event;
        bool concerns;
    } cases[] = {
        {"arrival of interface 0",
         {kDeviceArrival, kDeviceTypeInterface, name(0x3EB5, 0x0930, 0)},
         true},
        {"removal of interface 0",
         {kDeviceRemoveComplete, kDeviceTypeInterface, name(0x3EB5, 0x0930, 0)},
         true},
        {"interface 1", {kDeviceArrival, kDeviceTypeInterface, name(0x3EB5, 0x0930, 1)}, false},
        {"other product", {kDeviceArrival, kDeviceTypeInterface, name(0x3EB5, 0x0931, 0)}, false},
        {"lower-case name",
         {kDeviceArrival, kDeviceTypeInterface,
          u"\\\\?\\hid#vid_3eb5&pid_0930&mi_00#7&1a&0#{4d1e55b2}"},
         true},
        {"query-remove event", {0x8001, kDeviceTypeInterface, name(0x3EB5, 0x0930, 0)}, false},
        {"volume, not an interface", {kDeviceArrival, 2, name(0x3EB5, 0x0930, 0)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceChangeConcerns(c.event, 0x3EB5, 0x0930), c.concerns);
    }
}

}  // namespace
}  // namespace brevant
