// The three ways to talk to a keyboard: single commands with acknowledgement, runs of chunks,
// and a command followed by read-back blocks. Each wraps 64-byte packets into 65-byte feature
// reports (report id 0) and paces them by sleeping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevant {

class HidDeviceManager;

inline constexpr size_t kPacketSize = 64;
inline constexpr size_t kFrameSize = 65;
inline constexpr int kChunksPauseMs = 2;
inline constexpr int kChunksBudgetMs = 100;
inline constexpr int kReadBackPauseMs = 3;
inline constexpr int kReadBackLimitMs = 360;
inline constexpr uint8_t kStatusAccepted = 0x01;
inline constexpr uint8_t kStatusRejected = 0xFF;

// count <= 65: one command. Sleeps pause_ms, sends the first 64 bytes of data; without readBack
// the result is false. With readBack: sleeps pause_ms, reads the answer (count bytes) and, when
// its status byte is 0xFF, sends and reads once more. True when the status byte is 0x01.
// count > 65: floor(count / 64) - 1 chunks of data, pause_ms after each; no read-back.
bool SendReport(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                int pause_ms, bool readBack);

// floor(count / 64) - 1 chunks with 2 ms after each; false when a send fails or the run has
// taken more than 100 ms after any chunk (the last one included).
bool SendReportChunks(HidDeviceManager& manager, const uint8_t* data, size_t count, int index);

// Sends the first packet of buffer, then reads `blocks` 64-byte answers into buffer from its
// start (buffer holds max(1, blocks) * 64 bytes). Refused while the manager is busy. True only
// when every block arrived whole within 360 ms; a short block is still copied.
bool SendAndReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks, int index);

}  // namespace brevant
