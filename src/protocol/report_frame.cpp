/*
 * Converts between the 64-byte packets the protocol builds and the 65-byte frames sent with the
 * report id in front, keeps the table of known commands, and builds command packets. SendCommand
 * hands one such packet to the transfer layer, which performs the read-back. FromPacket and
 * packet() undo each other: the packet fills frame bytes 1 to 64, and byte 0 stays zero from the
 * frame's initialiser.
 */
#include "protocol/report_frame.h"

#include <algorithm>

#include "device/hid_device_manager.h"
#include "device/transfer.h"

namespace brevant {

ReportFrame ReportFrame::FromPacket(const Packet& packet) {
    ReportFrame frame;
    // The copy is shifted by one so that frame byte 0, zeroed by the member initialiser, stays the
    // report id.
    std::copy(packet.begin(), packet.end(), frame.bytes.begin() + 1);
    return frame;
}

Packet ReportFrame::packet() const {
    Packet packet;
    std::copy(bytes.begin() + 1, bytes.end(), packet.begin());
    return packet;
}

// Rows follow ascending code order, from 0x02 to 0xF5. The macro data row has no fixed count
// because its chunk count depends on the built image.
const std::array<CommandInfo, 12>& CommandTable() {
    static const std::array<CommandInfo, 12> kTable = {{
        {Command::kEndOfData, "end of data", 0},
        {Command::kKeyTableBase, "key table, base layer", 9},
        {Command::kLightModeRecord, "light-mode record", 1},
        {Command::kMacroData, "macro data", std::nullopt},
        {Command::kSystemSettings, "system settings", 1},
        {Command::kBegin, "begin", 0},
        {Command::kBeginMacro, "begin macro upload", 0},
        {Command::kColourStream, "per-key colour stream", 8},
        {Command::kLightColourTable, "light-mode colour table", 9},
        {Command::kKeyTableFn, "key table, Fn layer", 9},
        {Command::kFinish, "finish", 0},
        {Command::kReadLightData, "read light data", 9},
    }};
    return kTable;
}

const CommandInfo* FindCommand(uint8_t code) {
    for (const auto& info : CommandTable()) {
        // This is a linear scan over the twelve rows, and the first matching code wins.
        if (static_cast<uint8_t>(info.code) == code) return &info;
    }
    return nullptr;
}

Packet MakeCommandPacket(Command code, uint8_t argument, uint8_t data_packets) {
    Packet packet{};
    packet[kCommandClassByte] = kCommandClass;
    packet[kCommandCodeByte] = static_cast<uint8_t>(code);
    packet[kCommandArgumentByte] = argument;
    packet[kCommandDataCountByte] = data_packets;
    return packet;
}

bool SendCommand(const DeviceTarget& target, Command code, uint8_t argument, uint8_t data_packets) {
    // A target without a manager sends nothing and returns false, the same result as a refused
    // command.
    if (target.manager == nullptr) return false;
    const Packet packet = MakeCommandPacket(code, argument, data_packets);
    return TransferCommand(*target.manager, packet.data(), target.index, target.pause_ms,
                           target.clock)
        .ok();
}

size_t ChunkRunCount(size_t chunks) {
    // The extra 64 makes the transfer layer's floor(count / 64) - 1 come out at `chunks`. For
    // example, 3 chunks give 4 * 64 = 256, and 256 / 64 - 1 = 3.
    return (chunks + 1) * kPacketBytes;
}

}  // namespace brevant
