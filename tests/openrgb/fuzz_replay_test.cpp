// The lighting SDK packet fuzz target's kept inputs (seeds of valid streams and anything it once
// failed on), replayed through the target's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "openrgb_fuzz_checks.h"

namespace brevant {
namespace {

TEST(OpenRgbFuzzInputs, EveryKeptInputPassesTheChecks) {
    const std::filesystem::path folder = test::FixturePath("files/openrgb_fuzz");
    size_t replayed = 0;
    size_t packets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = test::ReadFileOrEmpty(entry.path().string());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        std::string failure;
        EXPECT_TRUE(fuzz::CheckOpenRgbInput(data, bytes.size(), &failure)) << failure;
        if (!bytes.empty()) {
            packets += fuzz::CutOpenRgbStream(std::span(data + 1, bytes.size() - 1)).packets.size();
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
    EXPECT_GT(packets, 0u) << "no kept input holds a whole packet";
}

}  // namespace
}  // namespace brevant
