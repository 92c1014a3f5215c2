// The unit of every exchange with the keyboard: a 65-byte feature report (report id 0 and a
// 64-byte packet), the command packet layout, the command table and the transaction pattern of
// a write (begin, announce, data, end of data, finish).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevant {

class Clock;
class HidDeviceManager;

inline constexpr size_t kPacketBytes = 64;
inline constexpr size_t kReportFrameBytes = 65;

using Packet = std::array<uint8_t, kPacketBytes>;

struct ReportFrame {
    std::array<uint8_t, kReportFrameBytes> bytes{};  // bytes[0] is the report id, always 0

    static ReportFrame FromPacket(const Packet& packet);
    Packet packet() const;
};

// Byte offsets inside a command packet.
inline constexpr size_t kCommandClassByte = 0;
inline constexpr size_t kCommandCodeByte = 1;
inline constexpr size_t kCommandArgumentByte = 2;
inline constexpr size_t kCommandStatusByte = 3;
inline constexpr size_t kCommandDataCountByte = 8;
inline constexpr uint8_t kCommandClass = 0x04;

// The data of the settings, key-table, light-mode and macro writes ends in this marker.
inline constexpr uint8_t kDataMarkerLow = 0xAA;
inline constexpr uint8_t kDataMarkerHigh = 0x55;

enum class Command : uint8_t {
    kEndOfData = 0x02,
    kKeyTableBase = 0x11,
    kLightModeRecord = 0x13,
    kMacroData = 0x15,
    kSystemSettings = 0x17,
    kBegin = 0x18,
    kBeginMacro = 0x19,
    kColourStream = 0x20,
    kLightColourTable = 0x23,
    kKeyTableFn = 0x27,
    kFinish = 0xF0,
    kReadLightData = 0xF5,
};

// One row of the command table.
struct CommandInfo {
    Command code;
    std::string_view name;
    // Data packets announced in byte 8; nullopt when the count varies (the macro data).
    std::optional<uint8_t> data_packets;
};

// Every command, in code order.
const std::array<CommandInfo, 12>& CommandTable();
// nullptr for a code that is not a command.
const CommandInfo* FindCommand(uint8_t code);

// A zeroed command packet: class 0x04, the code, the argument in byte 2 and the number of data
// packets that follow in byte 8.
Packet MakeCommandPacket(Command code, uint8_t argument = 0, uint8_t data_packets = 0);

// Where the sends go: the device manager, the opened device's index, the pause the transfers
// keep before each command and after each chunk, and the clock they pace on (null: the real one).
struct DeviceTarget {
    HidDeviceManager* manager = nullptr;
    int index = -1;
    int pause_ms = 10;
    Clock* clock = nullptr;
};

// One command with read-back; true when the keyboard accepted it (status 0x01), repeating it
// once when refused.
bool SendCommand(const DeviceTarget& target, Command code, uint8_t argument = 0,
                 uint8_t data_packets = 0);
// The chunk count that makes the transfer layer send `chunks` chunks: (chunks + 1) * 64.
size_t ChunkRunCount(size_t chunks);

}  // namespace brevant
