#include "device/transfer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/hid_device_manager.h"

namespace brevant {
namespace {

using Frame = std::array<uint8_t, kFrameSize>;

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LoadFrame(Frame& frame, const uint8_t* packet, size_t bytes) {
    frame.fill(0);
    std::memcpy(frame.data() + 1, packet, std::min(bytes, kPacketSize));
}

bool SendChunkRun(HidDevice& device, const uint8_t* data, size_t count, int pause_ms,
                  bool budgeted) {
    const int64_t start = NowMs();
    const long chunks = static_cast<long>(count / kPacketSize) - 1;
    Frame frame;
    for (long k = 0; k < chunks; ++k) {
        LoadFrame(frame, data + k * kPacketSize, kPacketSize);
        const bool sent = device.SendFeatureReport(frame.data(), frame.size()) >= 0;
        SleepMs(pause_ms);
        if (!sent) return false;
        if (budgeted && NowMs() - start > kChunksBudgetMs) return false;
    }
    return true;
}

}  // namespace

bool SendReport(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                int pause_ms, bool readBack) {
    if (!manager.opened()) return false;
    auto lease = manager.LeaseDevice(index);
    HidDevice* device = lease->device();
    if (device == nullptr) return false;

    if (count > kFrameSize) return SendChunkRun(*device, data, count, pause_ms, false);

    const size_t packetBytes = std::min(count, kPacketSize);
    const size_t readLength = std::min(count, kFrameSize);
    Frame frame;
    SleepMs(pause_ms);
    LoadFrame(frame, data, packetBytes);
    if (device->SendFeatureReport(frame.data(), frame.size()) < 0) return false;
    if (!readBack) return false;

    // The status byte is taken from whatever the frame holds after the read: a failed read leaves
    // the command's own byte in place.
    SleepMs(pause_ms);
    LoadFrame(frame, data, packetBytes);
    device->GetFeatureReport(frame.data(), readLength);
    if (frame[4] == kStatusRejected) {
        LoadFrame(frame, data, packetBytes);
        if (device->SendFeatureReport(frame.data(), frame.size()) >= 0) {
            SleepMs(pause_ms);
            LoadFrame(frame, data, packetBytes);
            device->GetFeatureReport(frame.data(), readLength);
        }
    }
    return frame[4] == kStatusAccepted;
}

bool SendReportChunks(HidDeviceManager& manager, const uint8_t* data, size_t count, int index) {
    if (!manager.opened()) return false;
    auto lease = manager.LeaseDevice(index);
    HidDevice* device = lease->device();
    if (device == nullptr) return false;
    return SendChunkRun(*device, data, count, kChunksPauseMs, true);
}

bool SendAndReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks, int index) {
    if (!manager.opened()) return false;
    if (manager.busy()) return false;
    auto lease = manager.LeaseDevice(index);
    HidDevice* device = lease->device();
    if (device == nullptr) return false;

    Frame frame;
    SleepMs(kReadBackPauseMs);
    LoadFrame(frame, buffer, kPacketSize);
    int lastLength = device->SendFeatureReport(frame.data(), frame.size()) >= 0 ? 65 : -1;

    bool result = false;
    for (size_t i = 0; i < blocks; ++i) {
        SleepMs(kReadBackPauseMs);
        result = false;
        if (lastLength <= 0) break;
        frame.fill(0);
        const int64_t before = NowMs();
        lastLength = device->GetFeatureReport(frame.data(), frame.size());
        const int64_t took = NowMs() - before;
        if (took > kReadBackLimitMs) break;
        std::memcpy(buffer + i * kPacketSize, frame.data() + 1, kPacketSize);
        // hidraw counts the report id byte: a whole packet is 65 bytes read.
        if (lastLength != static_cast<int>(kFrameSize)) break;
        result = true;
    }
    return result;
}

}  // namespace brevant
