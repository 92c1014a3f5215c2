#include <gtest/gtest.h>

#include "common/sim_rig.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::SimulatedKeyboard;

struct Rig : test::SimRig {
    bool Command(uint8_t code, uint8_t argument = 0, uint8_t count = 0) {
        std::vector<uint8_t> p(64, 0);
        p[0] = 0x04;
        p[1] = code;
        p[2] = argument;
        p[8] = count;
        return SendReport(manager, p.data(), 65, 0, 0, true);
    }
    // One data packet goes out as a single report without read-back (whose result is false),
    // several as a chunk run (true when every chunk was sent).
    bool Data(uint8_t fill, size_t chunks) {
        std::vector<uint8_t> d((chunks + 1) * 64, fill);
        return SendReport(manager, d.data(), chunks == 1 ? 65 : d.size(), 0, 0, false);
    }
};

TEST(SimulatedKeyboard, EnumeratesLikeTheRealKeyboard) {
    sim::SimTransport transport(std::make_shared<SimulatedKeyboard>());
    const auto list = transport.Enumerate(0, 0);
    ASSERT_EQ(list.size(), 4u);  // interface 2 has two top-level collections
    EXPECT_EQ(list[0].interface_number, 0);
    EXPECT_EQ(list[1].interface_number, 1);
    EXPECT_EQ(list[2].path, list[3].path);
    EXPECT_EQ(list[3].usage_page, 0xFFFF);
    EXPECT_EQ(list[3].usage, 1);
    int qualifying = 0;
    for (const auto& info : list) {
        auto device = transport.OpenPath(info.path);
        ASSERT_NE(device, nullptr);
        qualifying += device->FeatureReportLength() == 65;
    }
    EXPECT_EQ(qualifying, 1);
    EXPECT_TRUE(transport.Enumerate(sim::kSimVendorId, 0x1234).empty());
}

TEST(SimulatedKeyboard, FollowsTheTransactionFraming) {
    Rig rig;
    // A settings-like write: begin, announce one packet, data, end.
    ASSERT_TRUE(rig.Command(0x18));
    ASSERT_TRUE(rig.Command(0x17, 1, 1));
    rig.Data(0xA1, 1);
    ASSERT_TRUE(rig.Command(0x02));
    // A key-table-like write with nine chunks and a finish; the announce is refused once.
    ASSERT_TRUE(rig.Command(0x18));
    rig.keyboard->NakNextCommands(1);
    ASSERT_TRUE(rig.Command(0x11, 0, 9));
    ASSERT_TRUE(rig.Data(0xB2, 9));
    ASSERT_TRUE(rig.Command(0x02));
    ASSERT_TRUE(rig.Command(0xF0));
    // Data with no announce is dropped.
    rig.Data(0xC3, 1);

    const auto t = rig.keyboard->transactions();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].command, 0x17);
    EXPECT_EQ(t[0].argument, 1);
    EXPECT_TRUE(t[0].after_begin);
    ASSERT_EQ(t[0].data.size(), 1u);
    EXPECT_EQ(t[0].data[0][0], 0xA1);
    EXPECT_TRUE(t[0].ended);
    EXPECT_FALSE(t[0].finished);
    EXPECT_EQ(t[1].command, 0x11);
    EXPECT_EQ(t[1].announced, 9);
    EXPECT_EQ(t[1].data.size(), 9u);
    EXPECT_TRUE(t[1].ended);
    EXPECT_TRUE(t[1].finished);
    EXPECT_EQ(rig.keyboard->commands_received(0x11), 2);
}

TEST(SimulatedKeyboard, NakAlwaysAndUnplugInTheMiddle) {
    Rig rig;
    rig.keyboard->SetNakAlways(true);
    EXPECT_FALSE(rig.Command(0x18));
    rig.keyboard->ClearFaults();
    EXPECT_TRUE(rig.Command(0x18));

    rig.keyboard->UnplugAfterReports(3);  // the announce and two chunks get through
    EXPECT_TRUE(rig.Command(0x11, 0, 9));
    EXPECT_FALSE(rig.Data(0xB2, 9));
    EXPECT_FALSE(rig.keyboard->plugged());
    EXPECT_TRUE(rig.transport.Enumerate(0, 0).empty());
    EXPECT_FALSE(rig.Command(0x02));
    // A replug does not bring the old handle back: a rescan is needed.
    rig.keyboard->Plug();
    EXPECT_FALSE(rig.Command(0x02));
    rig.manager.Rescan();
    EXPECT_TRUE(rig.Command(0x02));
}

TEST(SimulatedKeyboard, InputReportsWaitAndTimeOut) {
    Rig rig;
    auto lease = rig.manager.LeaseDevice(0);
    uint8_t buffer[65] = {};
    EXPECT_EQ(lease->device()->ReadInputReport(buffer, sizeof(buffer), 10), 0);
    rig.keyboard->InjectInputReport({0x05, 0x07});
    EXPECT_EQ(lease->device()->ReadInputReport(buffer, sizeof(buffer), 10), 2);
    EXPECT_EQ(buffer[1], 0x07);
    rig.keyboard->Unplug();
    EXPECT_EQ(lease->device()->ReadInputReport(buffer, sizeof(buffer), 10), -1);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// A macro image whose slot points past the data it came with is reported, not read beyond.
TEST(SimulatedKeyboard, MalformedMacroImageIsReported) {
    Rig rig;
    ASSERT_TRUE(rig.Command(0x19));
    ASSERT_TRUE(rig.Command(0x15, 0, 2));
    std::vector<uint8_t> image(3 * 64, 0);
    image[0] = 0x90;  // slot 0 at 400: beyond the two chunks sent
    image[1] = 0x01;
    image[126] = 0xAA;
    image[127] = 0x55;
    ASSERT_TRUE(SendReport(rig.manager, image.data(), image.size(), 0, 0, false));
    ASSERT_TRUE(rig.Command(0x02));
    const auto memory = rig.keyboard->macro_memory();
    ASSERT_TRUE(memory.received);
    EXPECT_TRUE(memory.trailer_ok);
    EXPECT_FALSE(memory.error.empty());
    EXPECT_TRUE(memory.macro_slots.empty());
}

}  // namespace
}  // namespace brevant
