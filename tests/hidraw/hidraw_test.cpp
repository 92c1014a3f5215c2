// The device path a real keyboard takes (hidapi's enumeration through libudev and sysfs, its
// feature-report ioctls on the hidraw node, the report descriptor read from sysfs), run against
// a mocked kernel whose nodes are answered by the simulated keyboard's firmware.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <memory>
#include <tuple>

#include "common/sim_rig.h"
#include "device/device_listener.h"
#include "device/hid_device_manager.h"
#include "device/hid_transport.h"
#include "device/transfer.h"
#include "hidraw/mock_kernel.h"
#include "platform/device_change.h"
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
    return test::SentCommands(kb);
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

// What a scan by another user (nobody) finds, the test itself running as root: the scan runs in a
// child that has dropped its privileges, and reports through a pipe.
struct ScanAsNobody {
    size_t opened = 0;
    std::vector<std::string> denied;  // the path of each denied keyboard
    std::string failure;              // why the child could not report
};

ScanAsNobody ScanAsAnotherUser() {
    ScanAsNobody result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.failure = "no pipe";
        return result;
    }
    const pid_t child = fork();
    if (child < 0) {
        result.failure = "no fork";
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        auto transport = MakeHidapiTransport();
        HidDeviceManager manager(*transport);
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager.Rescan();
        std::string text = std::to_string(manager.DeviceCount()) + "\n";
        for (const auto& d : manager.DeniedDevices()) text += d.path + "\n";
        const bool written = write(fds[1], text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 4);
    }
    close(fds[1]);
    std::string text;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    pid_t ended = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           (ended = waitpid(child, &status, WNOHANG)) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result.failure = "the scan as nobody did not end within 20 s";
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "the scan as nobody ended with status " + std::to_string(status);
        return result;
    }
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (first) {
            result.opened = std::stoul(line);
            first = false;
        } else {
            result.denied.push_back(line);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

// Real permissions, not a mocked check: the scan runs as nobody in a child of the test.
TEST(HidrawPath, ANodeThisUserMayNotOpenGivesNoAccess) {
    SKIP_WITHOUT_MOCK_KERNEL();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a scan as another user";
    Rig rig(false);
    const auto& nodes = rig.kernel.keyboard(0).nodes;
    // As without the udev rule: root's nodes, mode 0600.
    for (const auto& node : nodes) rig.kernel.SetNodeMode(node.devnode, 0600, 0, 0);
    const auto denied = ScanAsAnotherUser();
    ASSERT_EQ(denied.failure, "");
    EXPECT_EQ(denied.opened, 0u);
    EXPECT_EQ(denied.denied, (std::vector<std::string>{nodes[0].devnode}));

    // The nodes given to that user (as the udev rule does): the same scan opens the keyboard.
    for (const auto& node : nodes) rig.kernel.SetNodeMode(node.devnode, 0600, 65534, 65534);
    const auto allowed = ScanAsAnotherUser();
    ASSERT_EQ(allowed.failure, "");
    EXPECT_EQ(allowed.opened, 1u);
    EXPECT_TRUE(allowed.denied.empty());
}

// Reads the monitor's events until `count` arrived or 5 s passed.
std::vector<DeviceChangeEvent> WaitForEvents(HidrawMonitor& monitor, size_t count) {
    std::vector<DeviceChangeEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{monitor.fd(), POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        for (auto& e : monitor.ReadEvents()) events.push_back(std::move(e));
    }
    return events;
}

TEST(HidrawPath, AKeyboardPulledOutDuringATransferEndsItWithANamedFailure) {
    SKIP_WITHOUT_MOCK_KERNEL();
    Rig rig;
    HidrawMonitor monitor;
    ASSERT_TRUE(monitor.ok());
    // Begin and the announcement (each sent and read), three chunks: the fourth finds it gone.
    rig.kernel.GoneAfterFeatureReports(0, 7);
    const auto result = UploadKeyLayer(rig.target, KeyLayer::kBase, KeyTable{});
    ASSERT_NE(result.failed_step(), nullptr);
    EXPECT_EQ(result.status().reason(),
              "base layer: key table, 9 chunks: chunk 4 of 9 could not be sent");
    EXPECT_FALSE(rig.firmware->key_table(0).received);

    // The kernel then reports the removal, and the next scan finds nothing.
    rig.kernel.Unplug(0);
    const auto events = WaitForEvents(monitor, 3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.event, kDeviceRemoveComplete);
    rig.manager->Rescan();
    EXPECT_EQ(rig.manager->DeviceCount(), 0u);
    EXPECT_FALSE(SendSystemSettings(rig.target, 1, {}).ok());
}

TEST(HidrawPath, PlugEventsReachTheMonitorAndTheRescanFollowsThem) {
    SKIP_WITHOUT_MOCK_KERNEL();
    MockKernel kernel;
    auto transport = MakeHidapiTransport();
    HidDeviceManager manager(*transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    HidrawMonitor monitor;
    ASSERT_TRUE(monitor.ok());
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 0u);

    const auto firmware = std::make_shared<SimulatedKeyboard>();
    kernel.Plug(firmware);  // the testbed sends the kernel's add events
    // One event per hidraw node; only interface 0's concerns the catalogue entry (the window
    // rescans on it): each event concerns it exactly when it is interface 0's.
    // The name of the event of interface 0's node ("...#hidrawN#...").
    const std::string node0 = kernel.keyboard(0).nodes[0].devnode.substr(5);
    const std::u16string marker = u"#" + std::u16string(node0.begin(), node0.end()) + u"#";
    const auto concerning = [&](const std::vector<DeviceChangeEvent>& events) {
        std::vector<bool> list;
        for (const auto& e : events) {
            const bool interface0 = e.name.find(marker) != std::u16string::npos;
            list.push_back(DeviceChangeConcerns(e, sim::kSimVendorId, sim::kSimProductId) ==
                           interface0);
        }
        return list;
    };
    auto events = WaitForEvents(monitor, 3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.event, kDeviceArrival);
    EXPECT_EQ(concerning(events), std::vector<bool>(3, true));
    manager.Rescan();
    ASSERT_EQ(manager.DeviceCount(), 1u);
    EXPECT_EQ(manager.DeviceInfo(0)->path, kernel.keyboard(0).nodes[1].devnode);
    EXPECT_TRUE(SendSystemSettings(DeviceTarget{&manager, 0, 0}, 1, {}).ok());

    kernel.Unplug(0);
    events = WaitForEvents(monitor, 3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.event, kDeviceRemoveComplete);
    EXPECT_EQ(concerning(events), std::vector<bool>(3, true));
    manager.Rescan();
    EXPECT_EQ(manager.DeviceCount(), 0u);
}

TEST(HidrawPath, AKeyboardOfAnotherCatalogueEntryIsFoundToo) {
    SKIP_WITHOUT_MOCK_KERNEL();
    sim::SimIdentity other;
    other.pid = 0x0931;
    other.product = u"Brevant K7 Keyboard";
    other.serial = "SIM0002";
    other.release_number = 0x0203;
    Rig rig(false);
    const auto second = std::make_shared<SimulatedKeyboard>(other);
    rig.kernel.Plug(second);
    rig.manager->AddWantedDevice(other.vid, other.pid, other.product);

    // Both keyboards are listed; the scan opens the first wanted one.
    EXPECT_EQ(rig.transport->Enumerate(other.vid, other.pid).size(), 4u);
    rig.manager->Rescan();
    ASSERT_EQ(rig.manager->DeviceCount(), 1u);

    // Without the first, the scan opens the other's configuration interface.
    rig.kernel.Unplug(0);
    rig.manager->Rescan();
    ASSERT_EQ(rig.manager->DeviceCount(), 1u);
    const auto info = *rig.manager->DeviceInfo(0);
    EXPECT_EQ(info.pid, other.pid);
    EXPECT_EQ(info.product, other.product);
    EXPECT_EQ(info.path, rig.kernel.keyboard(1).nodes[1].devnode);
    EXPECT_EQ(info.release_number, other.release_number);
    EXPECT_EQ(rig.manager->FindOpenedDevice(other.vid, other.pid, other.product), 0);
    EXPECT_TRUE(SendSystemSettings(rig.target, 1, {}).ok());
    EXPECT_TRUE(second->settings().received);
    EXPECT_FALSE(rig.firmware->settings().received);
}

TEST(HidrawPath, TheListenerReadsActionReportsFromTheNode) {
    SKIP_WITHOUT_MOCK_KERNEL();
    Rig rig;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> actions;
    DeviceListener listener(*rig.transport, [&](int action) {
        std::lock_guard lock(mutex);
        actions.push_back(action);
        arrived.notify_all();
    });
    listener.SetIds(sim::kSimVendorId, sim::kSimProductId);
    ASSERT_TRUE(listener.Restart());
    // A consumer report (id 2) is not an action; the action report that follows is.
    rig.firmware->InjectInputReport({0x02, 0xE9, 0x00});
    rig.firmware->InjectInputReport({0x05, 0x00, 0x07, 0x00});
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !actions.empty(); });
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(actions, (std::vector<int>{7}));
    }

    // The keyboard pulled out: the read fails and the listener ends by itself.
    rig.kernel.Unplug(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listener.listening() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(listener.listening());
}

}  // namespace
}  // namespace brevant
