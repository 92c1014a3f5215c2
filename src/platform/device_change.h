// Plug and unplug notifications for HID interfaces. Each event carries the interface's name in
// the form "\\?\HID#VID_vvvv&PID_pppp&MI_nn#<node>#{4d1e55b2-f16f-11cf-88cb-001111000030}" so
// that one matching rule serves real and simulated keyboards alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct udev;
struct udev_monitor;

namespace brevant {

inline constexpr uint32_t kDeviceArrival = 0x8000;
inline constexpr uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr uint32_t kDeviceTypeInterface = 5;

struct DeviceChangeEvent {
    uint32_t event = kDeviceArrival;  // kDeviceArrival or kDeviceRemoveComplete
    uint32_t device_type = kDeviceTypeInterface;
    std::u16string name;
};

// The interface name for a vendor id, product id and interface number.
std::u16string HidInterfaceName(uint16_t vid, uint16_t pid, int interfaceNumber,
                                std::string_view node);
// Reads vid, pid and interface number from a sysfs device path of a hidraw node, as udev gives it
// for add and remove events alike:
// ".../1-1:1.2/0003:3EB5:0930.0004/hidraw/hidraw3" gives 3EB5, 0930, interface 2.
std::optional<DeviceChangeEvent> EventFromHidrawDevpath(std::string_view action,
                                                        std::string_view devpath);
// The matching rule: the upper-cased name contains the four-digit upper-case hex vid and pid and
// "MI_00", and the event is an arrival or a completed removal of a device interface.
bool DeviceChangeConcerns(const DeviceChangeEvent& event, int32_t vid, int32_t pid);

// libudev monitor of the hidraw subsystem. fd() becomes readable when events wait; ReadEvents
// drains them. A monitor that could not start (no udev) reports ok() false and never fires.
class HidrawMonitor {
  public:
    HidrawMonitor();
    ~HidrawMonitor();
    HidrawMonitor(const HidrawMonitor&) = delete;
    HidrawMonitor& operator=(const HidrawMonitor&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::vector<DeviceChangeEvent> ReadEvents();

  private:
    ::udev* udev_ = nullptr;
    ::udev_monitor* monitor_ = nullptr;
    int fd_ = -1;
};

}  // namespace brevant
