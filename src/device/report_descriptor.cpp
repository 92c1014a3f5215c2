/*
 * Computes the longest input, output and feature report of a HID interface from the bytes of its
 * report descriptor. The walk keeps the current Report Size, Count and ID, which Push and Pop save
 * and restore. At each main item it adds size × count bits to a total kept per kind and report id.
 * It then turns each total into bytes and keeps the largest for each kind.
 */
#include "device/report_descriptor.h"

#include <algorithm>
#include <map>

namespace brevant {
namespace {

struct GlobalState {
    uint32_t report_size = 0;
    uint32_t report_count = 0;
    uint32_t report_id = 0;
};

enum ReportKind { kInput = 0, kOutput = 1, kFeature = 2 };

// Descriptors come from devices: sizes and counts may be absurd. Bit totals saturate here,
// far above any real report and far below an overflow.
constexpr uint64_t kMaxReportBits = uint64_t{1} << 40;

size_t BytesFor(uint64_t bits) {
    // Rounds up to whole bytes and adds the report id byte. Example: an 8-bit size with a count of
    // 64 is 512 bits, giving 64 + 1 = 65 bytes; 1 bit gives 2 bytes.
    return bits == 0 ? 0 : static_cast<size_t>((bits + 7) / 8) + 1;
}

}  // namespace

ReportLengths ParseReportDescriptor(const uint8_t* data, size_t size) {
    GlobalState global;
    std::vector<GlobalState> stack;
    // Bits per (kind, report id).
    std::map<std::pair<int, uint32_t>, uint64_t> bits;
    ReportLengths result;

    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i];
        if (prefix == 0xFE) {  // long item: size, tag, data
            // The byte after 0xFE is the long item's data size, and the jump also skips the tag
            // byte. A long item cut off at the end takes i past size, which ends the walk.
            if (i + 1 >= size) break;
            i += 3 + data[i + 1];
            continue;
        }
        size_t dataSize = prefix & 0x03;
        // Size code 3 means four data bytes.
        if (dataSize == 3) dataSize = 4;
        if (i + 1 + dataSize > size) break;
        uint32_t value = 0;
        // Data bytes are little-endian.
        for (size_t k = 0; k < dataSize; ++k)
            value |= static_cast<uint32_t>(data[i + 1 + k]) << (8 * k);
        const uint8_t item = prefix & 0xFC;  // tag and type
        switch (item) {
            case 0x74:
                global.report_size = value;
                break;
            case 0x94:
                global.report_count = value;
                break;
            case 0x84:
                global.report_id = value;
                result.uses_report_ids = true;
                break;
            case 0xA4:
                stack.push_back(global);
                break;
            case 0xB4:
                // A Pop without a matching Push is ignored.
                if (!stack.empty()) {
                    global = stack.back();
                    stack.pop_back();
                }
                break;
            case 0x80:
            case 0x90:
            case 0xB0: {
                const int kind = item == 0x80 ? kInput : item == 0x90 ? kOutput : kFeature;
                uint64_t& total = bits[{kind, global.report_id}];
                // Both the product and the running total are capped at kMaxReportBits, so absurd
                // sizes and counts cannot wrap the 64-bit sum.
                total = std::min(kMaxReportBits,
                                 total + std::min(kMaxReportBits, uint64_t{global.report_size} *
                                                                      global.report_count));
                break;
            }
            default:
                break;
        }
        i += 1 + dataSize;
    }

    for (const auto& [key, count] : bits) {
        const size_t bytes = BytesFor(count);
        size_t& slot = key.first == kInput    ? result.input
                       : key.first == kOutput ? result.output
                                              : result.feature;
        // Report ids of one kind do not add up: the longest one wins.
        slot = std::max(slot, bytes);
    }
    return result;
}

std::string SysfsReportDescriptorPath(const std::string& hidrawPath) {
    const auto slash = hidrawPath.rfind('/');
    // Example: "/dev/hidraw3" gives "/sys/class/hidraw/hidraw3/device/report_descriptor".
    const std::string node = slash == std::string::npos ? hidrawPath : hidrawPath.substr(slash + 1);
    return "/sys/class/hidraw/" + node + "/device/report_descriptor";
}

}  // namespace brevant
