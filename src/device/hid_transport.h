// The seam between the device manager and a HID implementation: hidapi on hidraw for real
// keyboards, the simulated keyboard for tests and --simulate, and a tracing wrapper around either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// One enumerated interface (hidapi lists one entry per top-level collection; entries of one
// interface share the path).
struct HidInterfaceInfo {
    std::string path;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::u16string manufacturer;
    std::u16string product;
    uint16_t release_number = 0;
    uint16_t usage_page = 0;
    uint16_t usage = 0;
    int interface_number = -1;
    std::u16string serial_number;  // empty when the device gives none
};

inline constexpr int kInputReadWoken = -2;

class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Sends a feature report; data[0] is the report id. Returns bytes sent or -1.
    virtual int SendFeatureReport(const uint8_t* data, size_t length) = 0;
    // Reads a feature report; data[0] holds the report id on entry. Returns the bytes received,
    // report id included (hidraw counts it), or -1.
    virtual int GetFeatureReport(uint8_t* data, size_t length) = 0;
    // Reads one input report; returns its length, 0 on time-out, -1 on error, kInputReadWoken
    // once WakeReader was called.
    virtual int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) = 0;
    // Any thread: a ReadInputReport that waits returns kInputReadWoken at once, and so does
    // every later one (the reader is being stopped).
    virtual void WakeReader() = 0;
    virtual std::optional<std::u16string> ManufacturerString() = 0;
    virtual std::optional<std::u16string> ProductString() = 0;
    // Longest feature report of the interface in bytes, report id byte included; 0 when the
    // interface has no feature reports or the length cannot be learned.
    virtual size_t FeatureReportLength() = 0;
};

class HidTransport {
  public:
    virtual ~HidTransport() = default;
    virtual bool Init() = 0;
    virtual void Exit() = 0;
    // vendor_id/product_id 0 match every device.
    virtual std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) = 0;
    virtual std::unique_ptr<HidDevice> OpenPath(const std::string& path) = 0;
    // After OpenPath failed: whether the node is there but this user may not open it (the
    // keyboard's udev rule is not installed, or the keyboard was plugged in before it was).
    virtual bool AccessDenied(const std::string& path) = 0;
    // The name other processes know the device at path by, for the lock that keeps their writes
    // apart (see DeviceLockFile): the hidraw node's name. Empty for a device no other process
    // can reach (an in-process simulated keyboard): it needs no such lock.
    virtual std::string SharedDeviceName(const std::string& path) const {
        (void)path;
        return {};
    }
};

// The hidapi implementation (hidraw backend).
std::unique_ptr<HidTransport> MakeHidapiTransport();

}  // namespace brevant
