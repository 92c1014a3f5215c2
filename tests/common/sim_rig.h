// A simulated keyboard on the simulated bus, wanted by a device manager that has scanned it:
// the keyboard's configuration interface is device index 0.
#pragma once

#include <memory>

#include "device/hid_device_manager.h"
#include "sim/simulated_keyboard.h"

namespace brevant::test {

struct SimRig {
    std::shared_ptr<sim::SimulatedKeyboard> keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport{keyboard};
    HidDeviceManager manager{transport};

    // scan false: the keyboard is wanted but no scan has run (the manager is not opened yet).
    explicit SimRig(bool scan = true) {
        manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        if (scan) manager.Rescan();
    }
    // Reports of one kind in the keyboard's log.
    int Count(sim::ReportKind kind) const {
        int n = 0;
        for (const auto& e : keyboard->log()) n += e.kind == kind;
        return n;
    }
};

}  // namespace brevant::test
