// The device path a real keyboard takes (hidapi's enumeration through libudev and sysfs, its
// feature-report ioctls on the hidraw node, the report descriptor read from sysfs), run against
// a mocked kernel whose nodes are answered by the simulated keyboard's firmware.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

#include "device/hid_device_manager.h"
#include "device/hid_transport.h"
#include "device/transfer.h"
#include "hidraw/mock_kernel.h"
#include "protocol/colour_frame.h"
#include "protocol/key_table.h"
#include "protocol/light_index.h"
#include "protocol/system_settings.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

using sim::ReportKind;
using sim::SimulatedKeyboard;
using test::MockKernel;

#define SKIP_WITHOUT_MOCK_KERNEL()                                                            \
    if (!test::MockKernelAvailable()) {                                                       \
        GTEST_SKIP() << "the umockdev preload library is not loaded in this process (a "      \
                        "sanitizer build that refuses it, or it is not installed): nothing " \
                        "to mock the kernel with";                                            \
    }

// A keyboard on the mocked kernel, wanted by a device manager over the hidapi transport.
struct Rig {
    std::shared_ptr<SimulatedKeyboard> firmware = std::make_shared<SimulatedKeyboard>();
    MockKernel kernel;
    std::unique_ptr<HidTransport> transport = MakeHidapiTransport();
    std::unique_ptr<HidDeviceManager> manager;
    DeviceTarget target;

    explicit Rig(bool scan = true) {
        kernel.Plug(firmware);
        manager = std::make_unique<HidDeviceManager>(*transport);
        manager->AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        if (scan) manager->Rescan();
        target = DeviceTarget{manager.get(), 0, 0};
    }
};

// The same keyboard on the simulated bus.
struct SimRig {
    std::shared_ptr<SimulatedKeyboard> firmware = std::make_shared<SimulatedKeyboard>();
    sim::SimTransport transport{firmware};
    HidDeviceManager manager{transport};
    DeviceTarget target{&manager, 0, 0};
    SimRig() {
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager.Rescan();
    }
};

// What went over the wire: kind, bytes and result of every report, without the times.
std::vector<std::tuple<ReportKind, std::vector<uint8_t>, int>> Wire(const SimulatedKeyboard& kb) {
    std::vector<std::tuple<ReportKind, std::vector<uint8_t>, int>> list;
    for (const auto& e : kb.log()) list.emplace_back(e.kind, e.bytes, e.result);
    return list;
}

std::vector<std::string> Sends(const SimulatedKeyboard& kb) {
    std::vector<std::string> list;
    for (const auto& e : kb.log()) {
        if (e.kind != ReportKind::Send) continue;
        if (e.bytes.size() > 2 && e.bytes[1] == 0x04) {
            char text[8];
            std::snprintf(text, sizeof(text), "%02x", e.bytes[2]);
            list.emplace_back(text);
        } else {
            list.emplace_back("data");
        }
    }
    return list;
}

TEST(HidrawPath, EnumerationOpensOnlyTheConfigurationInterface) {
    SKIP_WITHOUT_MOCK_KERNEL();
    Rig rig;
    const auto& nodes = rig.kernel.keyboard(0).nodes;
    ASSERT_EQ(nodes.size(), 3u);

    // hidapi lists one entry per top-level collection, with the USB device's identity.
    const auto list = rig.transport->Enumerate(sim::kSimVendorId, sim::kSimProductId);
    struct Seen {
        std::string path;
        int interface_number;
        uint16_t usage_page, usage;
    };
    std::vector<Seen> expected = {{nodes[0].devnode, 0, 0x0001, 0x0006},
                                  {nodes[1].devnode, 1, 0xFF00, 0x0001},
                                  {nodes[2].devnode, 2, 0x000C, 0x0001},
                                  {nodes[2].devnode, 2, 0xFFFF, 0x0001}};
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(list[i].path, expected[i].path);
        EXPECT_EQ(list[i].interface_number, expected[i].interface_number);
        EXPECT_EQ(list[i].usage_page, expected[i].usage_page);
        EXPECT_EQ(list[i].usage, expected[i].usage);
        EXPECT_EQ(list[i].vendor_id, sim::kSimVendorId);
        EXPECT_EQ(list[i].product_id, sim::kSimProductId);
        EXPECT_EQ(list[i].release_number, sim::kSimReleaseNumber);
        EXPECT_EQ(list[i].product, sim::kSimProduct);
    }

    // The feature report length of each node comes from its report descriptor in sysfs.
    const size_t lengths[] = {0, 65, 9};
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto device = rig.transport->OpenPath(nodes[i].devnode);
        ASSERT_NE(device, nullptr) << nodes[i].devnode;
        EXPECT_EQ(device->FeatureReportLength(), lengths[i]) << nodes[i].devnode;
    }

    // The scan keeps the configuration interface, with the strings the open device gives.
    ASSERT_EQ(rig.manager->DeviceCount(), 1u);
    const auto info = *rig.manager->DeviceInfo(0);
    EXPECT_EQ(info.path, nodes[1].devnode);
    EXPECT_EQ(info.manufacturer, sim::kSimManufacturer);
    EXPECT_EQ(info.product, sim::kSimProduct);
    uint32_t version = 0;
    ASSERT_TRUE(rig.manager->GetDeviceVersion(0, version));
    EXPECT_EQ(version, sim::kSimReleaseNumber);
    EXPECT_TRUE(rig.manager->DeniedDevices().empty());
}

// The writes of the program, each run once on the simulated bus and once through hidraw.
TEST(HidrawPath, WritesArriveAsTheSimulatedTransportDeliversThem) {
    SKIP_WITHOUT_MOCK_KERNEL();
    SystemSettings settings;
    settings.game_mode = true;
    settings.disable_alt_f4 = true;
    settings.sleep_light = u"3";
    KeyTable base{}, fn{};
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = static_cast<uint8_t>(i * 7 + 1);
        fn[i] = static_cast<uint8_t>(255 - i * 3);
    }
    const std::vector<FrameKey> keys = {{41, 0x0000FF, 1, 255}, {4, 0x00FF00, 7, 128}};

    struct Case {
        const char* what;
        std::function<bool(const DeviceTarget&)> write;
    } cases[] = {
        {"settings", [&](const DeviceTarget& t) { return SendSystemSettings(t, 1, settings).ok(); }},
        {"base key table",
         [&](const DeviceTarget& t) { return UploadKeyLayer(t, KeyLayer::kBase, base).ok(); }},
        {"Fn key table",
         [&](const DeviceTarget& t) { return UploadKeyLayer(t, KeyLayer::kFn, fn).ok(); }},
        {"streamed frame",
         [&](const DeviceTarget& t) {
             ColourFrame frame{};
             return SendCustomLightFrame(t, keys, LightIndexMap{}, frame).ok();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimRig simulated;
        ASSERT_TRUE(c.write(simulated.target));
        Rig real;
        ASSERT_TRUE(c.write(real.target));
        EXPECT_EQ(Wire(*real.firmware), Wire(*simulated.firmware));
        EXPECT_FALSE(Wire(*real.firmware).empty());
        // And the firmware holds the same.
        EXPECT_EQ(real.firmware->settings().bytes, simulated.firmware->settings().bytes);
        EXPECT_EQ(real.firmware->settings().received, simulated.firmware->settings().received);
        for (int layer : {0, 1}) {
            EXPECT_EQ(real.firmware->key_table(layer).bytes,
                      simulated.firmware->key_table(layer).bytes);
            EXPECT_EQ(real.firmware->key_table(layer).finished,
                      simulated.firmware->key_table(layer).finished);
        }
        EXPECT_EQ(real.firmware->lighting().last_frame, simulated.firmware->lighting().last_frame);
        EXPECT_EQ(real.firmware->lighting().frames_received,
                  simulated.firmware->lighting().frames_received);
    }
}

TEST(HidrawPath, ARefusedCommandIsSentOnceMore) {
    SKIP_WITHOUT_MOCK_KERNEL();
    struct Case {
        int refusals;
        bool ok;
        std::vector<std::string> sends;
        std::string reason;
    } cases[] = {
        {1, true, {"18", "17", "17", "data", "02"}, ""},
        {2, false, {"18", "17", "17"},
         "settings write: system settings (0x17): the keyboard refused it twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.refusals) + " refusals");
        Rig rig;
        for (int i = 0; i < c.refusals; ++i) rig.firmware->NakCommandOnce(0x17);
        const auto result = SendSystemSettings(rig.target, 1, {});
        EXPECT_EQ(result.ok(), c.ok) << result.status().reason();
        EXPECT_EQ(Sends(*rig.firmware), c.sends);
        EXPECT_EQ(result.steps().at(1).transfer.sends, 2);
        if (!c.ok) {
            EXPECT_EQ(result.status().reason(), c.reason);
        }
        EXPECT_EQ(rig.firmware->settings().received, c.ok);
        // The refused answer came back through HIDIOCGFEATURE with its 0xFF status byte.
        const auto log = rig.firmware->log();
        const auto refused = std::find_if(log.begin(), log.end(), [](const auto& e) {
            return e.kind == ReportKind::Get && e.bytes.size() == 65 && e.bytes[4] == 0xFF;
        });
        EXPECT_NE(refused, log.end());
    }
}

}  // namespace
}  // namespace brevant
