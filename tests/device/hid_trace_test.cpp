/*
 * Checks the HID trace. When BREVANT_HID_TRACE names a file, WrapWithTraceFromEnvironment returns
 * a transport that writes one line for each report: a number, the kind (send, get or in) and the
 * bytes as lowercase hex. The test runs one acknowledged command and one input read through a
 * manager built on the wrapped transport. It then matches every trace line against the simulated
 * keyboard's own log of the same reports, in order. If the trace file cannot be opened, the
 * wrapper must return the inner transport object itself.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "device/hid_trace.h"
#include "device/transfer.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

// Formats each byte as " xx", which is the form of the regex's third group, so a trace line can be
// compared byte for byte with the keyboard log. buf holds the space, two hex digits and the
// terminator.
std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof(buf), " %02x", b);
        out += buf;
    }
    return out;
}

TEST(HidTrace, EveryReportIsOneLineOfHex) {
    test::TempDir dir;
    const std::string file = dir / "trace.txt";
    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    {
        // The environment variable, transport and manager all end with this block, before the
        // trace file is read back below.
        test::ScopedEnv env("BREVANT_HID_TRACE", file);
        auto transport =
            WrapWithTraceFromEnvironment(std::make_unique<sim::SimTransport>(keyboard));
        HidDeviceManager manager(*transport);
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager.Rescan();
        std::vector<uint8_t> cmd(64, 0);
        cmd[0] = 0x04;
        cmd[1] = 0x18;
        // A single 0xFF answer makes SendReport repeat the command. That yields send, get, send,
        // get before the input read: the five lines counted below.
        keyboard->NakNextCommands(1);
        ASSERT_TRUE(SendReport(manager, cmd.data(), 65, 0, 0, true));
        keyboard->InjectInputReport({0x05, 0x01, 0x02});
        auto lease = manager.LeaseDevice(0);
        uint8_t input[65];
        // The configuration interface reads input reports of the keyboard too.
        ASSERT_EQ(lease->device()->ReadInputReport(input, sizeof(input), 100), 3);
    }
    std::istringstream lines(test::ReadFileOrEmpty(file));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    const auto log = keyboard->log();
    ASSERT_EQ(got.size(), 5u);  // send, get (0xFF), send, get (0x01), in
    ASSERT_EQ(log.size(), got.size());
    const char* kinds[] = {"send", "get", "send", "get", "in"};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(got[i], m, std::regex(R"((\d+) (send|get|in)(( [0-9a-f]{2})+))")));
        EXPECT_EQ(m[2], kinds[i]);
        EXPECT_EQ(m[3].str(), HexOf(log[i].bytes));
    }
    std::string expected = " send 00 04 18";
    for (int i = 0; i < 62; ++i) expected += " 00";
    // Skips the leading number. What follows is report id 00 in front of the 64-byte command, 65
    // bytes in all: 00 04 18 and then 62 zeros.
    EXPECT_EQ(got[0].substr(got[0].find(' ')), expected);
    // Each get line begins with the echoed command, and its fifth byte is the status: 0xff for the
    // refused first try and 01 for the accepted repeat.
    EXPECT_NE(got[1].find(" get 00 04 18 00 ff"), std::string::npos);
    EXPECT_NE(got[3].find(" get 00 04 18 00 01"), std::string::npos);
}

TEST(HidTrace, UnwritableFileLeavesTheTransportUntraced) {
    test::ScopedEnv env("BREVANT_HID_TRACE", "/nonexistent-folder/trace.txt");
    auto inner = std::make_unique<sim::SimTransport>();
    auto* raw = inner.get();
    // The pointer comparison shows that nothing was wrapped: the same object comes back when the
    // trace file cannot be created.
    EXPECT_EQ(WrapWithTraceFromEnvironment(std::move(inner)).get(), raw);
}

}  // namespace
}  // namespace brevant
