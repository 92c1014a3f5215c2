#include <gtest/gtest.h>

#include "device/report_descriptor.h"
#include "sim/sim_descriptors.h"

namespace brevant {
namespace {

// A vendor interface with report ids: a 63-byte input/output pair (report 4), and two feature
// reports of different sizes (report 7: 7 bytes; report 9: 520 bytes with a two-byte count).
const std::vector<uint8_t> kVendorWithIds = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // vendor page, collection
    0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // report 4, 8-bit fields
    0x95, 0x3F, 0x09, 0x02, 0x81, 0x02,                    // 63 bytes input
    0x09, 0x03, 0x91, 0x02,                                // 63 bytes output
    0x85, 0x07, 0x95, 0x07, 0x09, 0x04, 0xB1, 0x02,        // report 7: feature 7 bytes
    0x85, 0x09, 0x96, 0x08, 0x02, 0x09, 0x05, 0xB1, 0x02,  // report 9: feature 520 bytes
    0xC0,
};

// Feature fields of one report split over several main items, with odd bit sizes.
const std::vector<uint8_t> kSplitFeatureBits = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  //
    0x75, 0x01, 0x95, 0x05, 0xB1, 0x02,        // 5 bits
    0x75, 0x03, 0x95, 0x01, 0xB1, 0x01,        // 3 bits padding
    0x75, 0x08, 0x95, 0x3F, 0xB1, 0x02,        // 63 bytes
    0x75, 0x04, 0x95, 0x01, 0xB1, 0x02,        // 4 more bits: 64.5 bytes in all
    0xC0,
};

// A long item (0xFE) must be skipped whole; what follows still counts.
const std::vector<uint8_t> kWithLongItem = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  //
    0xFE, 0x03, 0x10, 0xB1, 0xB1, 0xB1,        // long item whose data looks like Feature items
    0x75, 0x08, 0x95, 0x40, 0xB1, 0x02,        // 64-byte feature
    0xC0,
};

TEST(ReportDescriptor, LengthsIncludeTheReportIdByte) {
    std::vector<uint8_t> truncated = sim::kConfigurationDescriptor;
    truncated.resize(truncated.size() - 4);  // cut before the Feature item: nothing counted
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t input, output, feature;
        bool ids;
    } cases[] = {
        {"boot keyboard: no feature report", sim::kBootKeyboardDescriptor, 9, 2, 0, false},
        {"configuration: 64-byte feature, no ids", sim::kConfigurationDescriptor, 0, 0, 65, false},
        {"ids, push/pop: report 5 input, report 6 feature", sim::kMultiCollectionDescriptor, 64, 0,
         9, true},
        {"longest feature report of several", kVendorWithIds, 64, 64, 521, true},
        {"bits of one report add up and round up", kSplitFeatureBits, 0, 0, 66, false},
        {"long item skipped", kWithLongItem, 0, 0, 65, false},
        {"truncated inside an item", truncated, 0, 0, 0, false},
        {"empty", {}, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportLengths r = ParseReportDescriptor(c.bytes);
        EXPECT_EQ(r.input, c.input);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.feature, c.feature);
        EXPECT_EQ(r.uses_report_ids, c.ids);
    }
}

TEST(ReportDescriptor, SysfsPathOfAHidrawNode) {
    EXPECT_EQ(SysfsReportDescriptorPath("/dev/hidraw3"),
              "/sys/class/hidraw/hidraw3/device/report_descriptor");
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

TEST(ReportDescriptor, AbsurdSizesSaturateInsteadOfWrapping) {
    // Four feature items of 2^31 fields of 2^31 bits add up to exactly 2^64 bits: a plain 64-bit
    // sum wraps to 0, and one more 64-byte item would then pass for a 65-byte feature report.
    std::vector<uint8_t> hostile = {0x77, 0x00, 0x00, 0x00, 0x80,   // Report Size 2^31
                                    0x97, 0x00, 0x00, 0x00, 0x80};  // Report Count 2^31
    for (int i = 0; i < 4; ++i) hostile.insert(hostile.end(), {0xB1, 0x02});
    hostile.insert(hostile.end(), {0x75, 0x08, 0x95, 0x40, 0xB1, 0x02});  // 64 bytes
    const ReportLengths r = ParseReportDescriptor(hostile);
    EXPECT_NE(r.feature, 65u);
    EXPECT_GT(r.feature, size_t{1} << 30);
}

}  // namespace
}  // namespace brevant
