// Report lengths of a HID interface, read from its report descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brevant {

struct ReportLengths {
    // Longest report of each kind in bytes, plus one byte for the report id (whether or not the
    // descriptor uses report ids); 0 when the descriptor declares no report of that kind.
    size_t input = 0;
    size_t output = 0;
    size_t feature = 0;
    bool uses_report_ids = false;
};

// Walks the short and long items; Report Size/Count/ID with Push/Pop, Input/Output/Feature main
// items. A truncated descriptor is read up to the last whole item.
ReportLengths ParseReportDescriptor(const uint8_t* data, size_t size);
inline ReportLengths ParseReportDescriptor(const std::vector<uint8_t>& bytes) {
    return ParseReportDescriptor(bytes.data(), bytes.size());
}

// /sys/class/hidraw/hidrawN/device/report_descriptor for a hidraw node path "/dev/hidrawN".
std::string SysfsReportDescriptorPath(const std::string& hidrawPath);

}  // namespace brevant
