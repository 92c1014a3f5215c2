// Transfers on one thread while another rescans: a transfer never uses a device that a rescan
// has closed, and the flags end clear. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

TEST(DeviceThreads, RescansAndTransfersDoNotOverlap) {
    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        std::vector<uint8_t> cmd(64 * 9, 0);
        std::vector<uint8_t> chunks(580, 0x5A);
        while (!stop) {
            cmd[0] = 0x04;
            cmd[1] = 0x18;
            accepted += SendReport(manager, cmd.data(), 65, 0, 0, true);
            SendReportChunks(manager, chunks.data(), chunks.size(), 0);
            cmd[1] = 0xF5;
            SendAndReadBack(manager, cmd.data(), 9, 0);
            ++rounds;
        }
    });
    std::thread lister([&] {
        while (!stop) {
            manager.FindOpenedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
            uint32_t version = 0;
            manager.GetDeviceVersion(0, version);
        }
    });
    // Rescan until the worker has gone round often enough and at least one of its transfers got
    // through between two rescans (a transfer that starts during a rescan is refused, and on a
    // busy machine every one of them can be), unplugging now and then. The bound turns a transfer
    // that never gets through into a failure, not a hang.
    for (int i = 0; (i < 200 || rounds < 20 || accepted == 0) && i < 5000; ++i) {
        manager.Rescan();
        if (i % 50 == 25) keyboard->Unplug();
        if (i % 50 == 30) keyboard->Plug();
        std::this_thread::yield();
    }
    stop = true;
    worker.join();
    lister.join();

    EXPECT_GT(accepted.load(), 0);
    EXPECT_FALSE(manager.busy());
}

}  // namespace
}  // namespace brevant
