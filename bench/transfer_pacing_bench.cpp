// How close the pacing of the transfers comes to their nominal sleeps, on the simulated
// keyboard. Prints achieved/nominal per transfer (1.00 is perfect; the excess is sleep overshoot
// plus the cost of the transfer itself).
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "sim/simulated_keyboard.h"

using namespace brevant;

namespace {

// Average wall time of one call, in milliseconds: `rounds` calls are timed together on the steady
// clock and the total is divided by `rounds`, so 20 calls taking 660 ms give 33.0; with zero
// rounds the division gives NaN.
double MeasureMs(int rounds, const std::function<void()>& transfer) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) transfer();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / rounds;
}

}  // namespace

int main() {
    // The manager is told the simulated vendor and product, with an empty product name, and only
    // then rescans, so the simulated keyboard is among the devices it has opened before any row
    // sends.
    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();

    // One zeroed buffer of 64 * 9 = 576 bytes serves every command row; only its first two bytes
    // are set here.
    std::vector<uint8_t> command(64 * 9, 0);
    command[0] = 0x04;
    command[1] = 0x18;
    std::vector<uint8_t> table(694, 0x11);
    std::vector<uint8_t> frame(580, 0x22);

    // nominal_ms is the sleep time a row's transfer should take, such as 9 chunks at 15 ms = 135
    // ms; the printed ratio divides the measured time by it.
    struct Row {
        const char* name;
        double nominal_ms;
        std::function<void()> run;
    } rows[] = {
        {"SendReport command, pause 15, read-back", 2 * 15.0,
         [&] { SendReport(manager, command.data(), 65, 0, 15, true); }},
        {"SendReport command, pause 10, read-back", 2 * 10.0,
         [&] { SendReport(manager, command.data(), 65, 0, 10, true); }},
        {"SendReport 9 chunks, pause 15", 9 * 15.0,
         [&] { SendReport(manager, table.data(), table.size(), 0, 15, true); }},
        {"SendReportChunks 8 chunks (2 ms each)", 8 * 2.0,
         [&] { SendReportChunks(manager, frame.data(), frame.size(), 0); }},
        {"SendAndReadBack 9 blocks (3 ms each)", 10 * 3.0,
         [&] {
             // Every lambda captures `command` by reference, so this row changes byte 1 only for
             // its own send and puts 0x18 back afterwards.
             command[1] = 0xF5;
             SendAndReadBack(manager, command.data(), 9, 0);
             command[1] = 0x18;
         }},
    };
    std::printf("%-44s %10s %10s %8s\n", "transfer", "nominal", "achieved", "ratio");
    for (const auto& row : rows) {
        // Each row runs 20 times; for example, 33 ms measured against 30 ms nominal prints a ratio
        // of 1.100.
        const double ms = MeasureMs(20, row.run);
        std::printf("%-44s %8.2fms %8.2fms %8.3f\n", row.name, row.nominal_ms, ms,
                    ms / row.nominal_ms);
        // The simulated keyboard's log is cleared after each row, so one row's transfers are not
        // carried into the next.
        keyboard->ClearLog();
    }
    return 0;
}
