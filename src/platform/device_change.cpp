/*
 * Turns udev hidraw add and remove notifications into DeviceChangeEvent values, and tests those
 * events against a vendor and product id. HidrawMonitor owns a udev context and a netlink monitor
 * filtered to the hidraw subsystem. ReadEvents drains the waiting devices and passes each one's
 * action and devpath to EventFromHidrawDevpath. That function finds the bus:vid:pid.instance
 * component, reads the interface number from the USB component before it, and builds the name with
 * HidInterfaceName. DeviceChangeConcerns then matches on the text of that name alone.
 */
#include "platform/device_change.h"

#include <libudev.h>

#include <cstdio>

#include "platform/utf.h"

namespace brevant {
namespace {

// Empty pieces from leading, doubled or trailing slashes are dropped: "/a//b/" gives {"a", "b"}.
// The views point into path, so path must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool ParseHex(std::string_view text, unsigned& value) {
    // At most eight digits, so the value fits in 32 bits. No sign and no 0x prefix are accepted.
    // Example: "0930" gives 0x930, which is 2352.
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    return true;
}

}  // namespace

std::u16string HidInterfaceName(uint16_t vid, uint16_t pid, int interfaceNumber,
                                std::string_view node) {
    char buffer[64];
    // The interface number is masked to its low byte, so %02X prints exactly two digits. Example:
    // vid 0x3EB5, pid 0x0930, interface 2 and node hidraw3 give
    // \\?\HID#VID_3EB5&PID_0930&MI_02#hidraw3#{...}.
    std::snprintf(buffer, sizeof(buffer), "\\\\?\\HID#VID_%04X&PID_%04X&MI_%02X#", vid, pid,
                  static_cast<unsigned>(interfaceNumber) & 0xFF);
    return Utf8ToUtf16(std::string(buffer) + std::string(node) +
                       "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
}

std::optional<DeviceChangeEvent> EventFromHidrawDevpath(std::string_view action,
                                                        std::string_view devpath) {
    uint32_t event;
    // Any other action, such as change or bind, gives nullopt.
    if (action == "add") {
        event = kDeviceArrival;
    } else if (action == "remove") {
        event = kDeviceRemoveComplete;
    } else {
        return std::nullopt;
    }
    const auto parts = SplitPath(devpath);
    // Find the HID device component "bbbb:vvvv:pppp.nnnn" and the USB interface before it.
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view hid = parts[i];
        // The component must be exactly 19 characters, with separators at 4, 9 and 14:
        // "0003:3EB5:0930.0004". The instance digits after the dot are not checked.
        if (hid.size() != 19 || hid[4] != ':' || hid[9] != ':' || hid[14] != '.') continue;
        unsigned bus, vid, pid;
        if (!ParseHex(hid.substr(0, 4), bus) || !ParseHex(hid.substr(5, 4), vid) ||
            !ParseHex(hid.substr(10, 4), pid)) {
            continue;
        }
        // The interface stays 0 in two cases: there is no component before the HID one, or that
        // component lacks a dot after its last colon. Example: "1-1.4:1.2" has its colon at 5 and
        // its last dot at 7, which gives interface 2.
        int interfaceNumber = 0;
        if (i > 0) {
            const std::string_view usb = parts[i - 1];  // "1-1.4:1.2": configuration.interface
            const size_t colon = usb.rfind(':');
            const size_t dot = usb.rfind('.');
            unsigned number;
            if (colon != std::string_view::npos && dot != std::string_view::npos && dot > colon &&
                ParseHex(usb.substr(dot + 1), number)) {
                interfaceNumber = static_cast<int>(number);
            }
        }
        // The node is always the last component of the path (hidraw3), wherever the HID ids were
        // found.
        const std::string_view node = parts.back();
        // The first component that parses wins. The name is built into an owning string, so
        // nothing keeps pointing into udev's strings.
        return DeviceChangeEvent{
            event, kDeviceTypeInterface,
            HidInterfaceName(static_cast<uint16_t>(vid), static_cast<uint16_t>(pid),
                             interfaceNumber, node)};
    }
    return std::nullopt;
}

bool DeviceChangeConcerns(const DeviceChangeEvent& event, int32_t vid, int32_t pid) {
    if (event.event != kDeviceArrival && event.event != kDeviceRemoveComplete) return false;
    if (event.device_type != kDeviceTypeInterface) return false;
    // Only ASCII a-z are upper-cased, so lower-case ids in a name match the upper-case text from
    // snprintf. The vid and pid digits may match anywhere in the name. Only interface 00
    // qualifies: an event named MI_02 gives false.
    std::u16string name = event.name;
    for (auto& c : name) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    char vidText[16], pidText[16];
    std::snprintf(vidText, sizeof(vidText), "%04X", static_cast<unsigned>(vid));
    std::snprintf(pidText, sizeof(pidText), "%04X", static_cast<unsigned>(pid));
    return name.find(Utf8ToUtf16(vidText)) != std::u16string::npos &&
           name.find(Utf8ToUtf16(pidText)) != std::u16string::npos &&
           name.find(u"MI_00") != std::u16string::npos;
}

HidrawMonitor::HidrawMonitor() {
    // Each step that fails returns at once, and fd_ is set only after every step succeeds. The
    // destructor releases whatever was created.
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        return;
    }
    fd_ = udev_monitor_get_fd(monitor_);
}

HidrawMonitor::~HidrawMonitor() {
    // Released in the reverse order of creation: the monitor first, then the context it was made
    // from.
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
}

std::vector<DeviceChangeEvent> HidrawMonitor::ReadEvents() {
    std::vector<DeviceChangeEvent> events;
    if (monitor_ == nullptr) return events;
    // The loop ends when receive returns null. Each device is unreferenced only after its action
    // and devpath have been turned into an owning event.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const char* devpath = udev_device_get_devpath(device);
        if (action != nullptr && devpath != nullptr) {
            if (auto event = EventFromHidrawDevpath(action, devpath)) events.push_back(*event);
        }
        udev_device_unref(device);
    }
    return events;
}

}  // namespace brevant
