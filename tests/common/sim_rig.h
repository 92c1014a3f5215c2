// A simulated keyboard on the simulated bus, wanted by a device manager that has scanned it:
// the keyboard's configuration interface is device index 0.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_device_manager.h"
#include "sim/simulated_keyboard.h"

namespace brevant::test {

// The colour (0x00BBGGRR) of every lit entry of the last frame the keyboard was streamed;
// 0xFFFFFFFF when they differ or none is lit.
inline uint32_t StreamedColour(const sim::SimulatedKeyboard& keyboard) {
    const auto frame = keyboard.lighting().last_frame;
    std::optional<uint32_t> seen;
    for (size_t at = 0; at + 3 < frame.size(); at += 4) {
        if (frame[at] == 0) continue;
        const uint32_t c = frame[at + 1] | frame[at + 2] << 8 | uint32_t(frame[at + 3]) << 16;
        if (seen && *seen != c) return 0xFFFFFFFF;
        seen = c;
    }
    return seen.value_or(0xFFFFFFFF);
}

// The reports a keyboard was sent, in order: the command code (byte 2 of the frame, as two hex
// digits) of each command report, "data" for every other one.
inline std::vector<std::string> SentCommands(const sim::SimulatedKeyboard& keyboard) {
    std::vector<std::string> list;
    for (const auto& e : keyboard.log()) {
        if (e.kind != sim::ReportKind::Send) continue;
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
