// The three ways to talk to a keyboard: single commands with acknowledgement, runs of chunks,
// and a command followed by read-back blocks. Each wraps 64-byte packets into 65-byte feature
// reports (report id 0) and paces them by sleeping on the given clock (the real one by default).
//
// Two layers: the Transfer* functions say what happened (which is what the send sequences
// report), and SendReport, SendReportChunks and SendAndReadBack keep the plain true/false
// contract the rest of the protocol is described with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevant {

class Clock;
class HidDeviceManager;

inline constexpr size_t kPacketSize = 64;
inline constexpr size_t kFrameSize = 65;
inline constexpr int kChunksPauseMs = 2;
inline constexpr int kChunksBudgetMs = 100;
inline constexpr int kReadBackPauseMs = 3;
inline constexpr int kReadBackLimitMs = 360;
inline constexpr uint8_t kStatusAccepted = 0x01;
inline constexpr uint8_t kStatusRejected = 0xFF;

enum class TransferStatus {
    kOk = 1,
    kClosed,       // the device manager has not scanned yet (or closed its devices)
    kNoDevice,     // no opened device at that index
    kBusy,         // another transfer or a scan is under way (read-back only)
    kSendFailed,   // a report could not be sent
    kRefused,      // the keyboard answered 0xFF, also to the repeat
    kNoAnswer,     // the answer's status byte was neither 0x01 nor 0xFF (or the read failed)
    kOverBudget,   // a chunk run took more than its 100 ms budget
    kReadFailed,   // a read-back block failed or came short
    kReadTooSlow,  // a read-back block took more than 360 ms
    kLocked,       // another program kept the keyboard for a write longer than the budget, or
                   // the keyboard's lock could not be had (detail says which)
};

struct TransferResult {
    TransferStatus status = TransferStatus::kOk;
    size_t chunks_sent = 0;  // chunk runs: chunks that went out
    size_t chunks = 0;       // chunk runs: chunks the run had to send
    int sends = 0;           // reports sent (a refused command is sent twice)
    std::string detail;      // kLocked: who holds the keyboard, or why its lock failed
    bool ok() const { return status == TransferStatus::kOk; }
};

// A plain description of what went wrong ("the keyboard refused it twice", "chunk 4 of 9 could
// not be sent"); empty for kOk.
std::string DescribeTransfer(const TransferResult& result);

// One command with read-back: sleeps pause_ms, sends the packet, sleeps pause_ms, reads the
// answer; when its status byte is 0xFF, sends and reads once more. kOk when the status byte is
// 0x01. The status byte is taken from whatever the frame holds after the read: a failed read
// leaves the command's own byte in place (kNoAnswer).
TransferResult TransferCommand(HidDeviceManager& manager, const uint8_t* packet, int index,
                               int pause_ms, Clock* clock = nullptr);
// One report without read-back: sleeps pause_ms, sends the packet. kOk when it went out.
TransferResult TransferSingle(HidDeviceManager& manager, const uint8_t* packet, int index,
                              int pause_ms, Clock* clock = nullptr);
// floor(count / 64) - 1 chunks of data, pause_ms after each; with a budget, the run fails once
// more than 100 ms have passed after any chunk (the last one included). A failed chunk stops the
// run.
TransferResult TransferChunks(HidDeviceManager& manager, const uint8_t* data, size_t count,
                              int index, int pause_ms, bool budgeted, Clock* clock = nullptr);
// Sends the first packet of buffer, then reads `blocks` 64-byte answers into buffer from its
// start, 3 ms before the command and before each block. Refused while the manager is busy. kOk
// only when every block arrived whole within 360 ms; a short block is still copied.
TransferResult TransferReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks,
                                int index, Clock* clock = nullptr);

// count <= 65: one command. Sleeps pause_ms, sends the first 64 bytes of data; without readBack
// the result is false. With readBack: as TransferCommand; true when the status byte is 0x01.
// count > 65: floor(count / 64) - 1 chunks of data, pause_ms after each; no read-back.
bool SendReport(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                int pause_ms, bool readBack, Clock* clock = nullptr);

// floor(count / 64) - 1 chunks with 2 ms after each; false when a send fails or the run has
// taken more than 100 ms after any chunk (the last one included).
bool SendReportChunks(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                      Clock* clock = nullptr);

// Sends the first packet of buffer, then reads `blocks` 64-byte answers into buffer from its
// start (buffer holds max(1, blocks) * 64 bytes). Refused while the manager is busy. True only
// when every block arrived whole within 360 ms; a short block is still copied.
bool SendAndReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks, int index,
                     Clock* clock = nullptr);

}  // namespace brevant
