/*
 * Carries packets to an opened keyboard as 65-byte feature report frames. Every transfer first
 * goes through OpenForTransfer, which checks the manager's flags, takes a DeviceHold against other
 * programs and then a TransferLease against rescans and other transfers; both are released when
 * the Opened value dies. TransferCommand sends one packet and reads back a status byte, retrying
 * once on rejection. TransferSingle only sends, TransferChunks sends a run of packets that can be
 * held to a time budget, and TransferReadBack sends a request and reads the answer packets. The
 * bool wrappers at the end choose among these.
 */
#include "device/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/hid_device_manager.h"
#include "platform/clock.h"

namespace brevant {
namespace {

using Frame = std::array<uint8_t, kFrameSize>;

// Byte 0 stays zero as the report id. At most kPacketSize bytes of the packet follow it, and the
// rest of the frame is zero.
void LoadFrame(Frame& frame, const uint8_t* packet, size_t bytes) {
    frame.fill(0);
    std::memcpy(frame.data() + 1, packet, std::min(bytes, kPacketSize));
}

TransferResult With(TransferStatus status, int sends = 0) {
    TransferResult result;
    result.status = status;
    result.sends = sends;
    return result;
}

long ChunkCount(size_t count) {
    // One less than the number of whole packets in count. A count under two packets gives zero or
    // less, and TransferChunks then sends nothing.
    return static_cast<long>(count / kPacketSize) - 1;
}

// The prologue every transfer shares: the manager must have scanned and the index must name an
// opened device. The lease keeps rescans and other transfers out while it lives.
// The hold keeps other programs' writes off the keyboard (taken first, released last).
struct Opened {
    // Declared before lease so that it is destroyed after it: members die in reverse order, so the
    // lease is released first and the hold last, in keeping with the manager's lock order of hold
    // before transfer.
    std::unique_ptr<HidDeviceManager::DeviceHold> hold;
    std::unique_ptr<HidDeviceManager::TransferLease> lease;
    HidDevice* device = nullptr;
    TransferStatus status = TransferStatus::kOk;
    std::string detail;
    TransferResult Failed() const {
        TransferResult result = With(status);
        result.detail = detail;
        return result;
    }
};

Opened OpenForTransfer(HidDeviceManager& manager, int index, bool refuse_when_busy,
                       Clock* clock) {
    Opened opened;
    if (!manager.opened()) {
        opened.status = TransferStatus::kClosed;
        return opened;
    }
    // Only read-back refuses here. The flag is read without a lock, so it turns away only a
    // transfer that starts while another transfer or a rescan has busy set.
    if (refuse_when_busy && manager.busy()) {
        opened.status = TransferStatus::kBusy;
        return opened;
    }
    // The hold comes first because it may wait on other programs and its mutex ranks before the
    // lease's. A failed hold carries the manager's reason into detail.
    auto hold = manager.HoldDevice(index, clock);
    if (!hold) {
        opened.status = TransferStatus::kLocked;
        opened.detail = hold.status().reason();
        return opened;
    }
    opened.hold = std::move(*hold);
    opened.lease = manager.LeaseDevice(index);
    opened.device = opened.lease->device();
    if (opened.device == nullptr) opened.status = TransferStatus::kNoDevice;
    return opened;
}

}  // namespace

std::string DescribeTransfer(const TransferResult& r) {
    switch (r.status) {
        case TransferStatus::kOk:
            return {};
        case TransferStatus::kClosed:
            return "the keyboards have not been scanned";
        case TransferStatus::kNoDevice:
            return "the keyboard is not connected";
        case TransferStatus::kBusy:
            return "another transfer to the keyboard was under way";
        case TransferStatus::kSendFailed:
            // chunks_sent counts the chunks that went out, so the failed one is chunks_sent + 1: 2
            // sent of 5 gives "chunk 3 of 5".
            if (r.chunks > 0) {
                return "chunk " + std::to_string(r.chunks_sent + 1) + " of " +
                       std::to_string(r.chunks) + " could not be sent";
            }
            return "the report could not be sent";
        case TransferStatus::kRefused:
            return r.sends >= 2 ? "the keyboard refused it twice" : "the keyboard refused it";
        case TransferStatus::kNoAnswer:
            return "the keyboard did not answer";
        case TransferStatus::kOverBudget:
            return "the chunks took longer than " + std::to_string(kChunksBudgetMs) + " ms (" +
                   std::to_string(r.chunks_sent) + " of " + std::to_string(r.chunks) + " sent)";
        case TransferStatus::kReadFailed:
            return "the keyboard's answer did not arrive whole";
        case TransferStatus::kLocked:
            return r.detail.empty() ? "the keyboard is busy with another program's write" : r.detail;
        case TransferStatus::kReadTooSlow:
            return "the keyboard took longer than " + std::to_string(kReadBackLimitMs) +
                   " ms to answer";
    }
    return "unknown transfer failure";
}

TransferResult TransferCommand(HidDeviceManager& manager, const uint8_t* packet, int index,
                               int pause_ms, Clock* clock) {
    Clock& time = ClockOr(clock);
    Opened opened = OpenForTransfer(manager, index, false, clock);
    if (!opened.device) return opened.Failed();
    HidDevice& device = *opened.device;

    Frame frame;
    // The pause comes before the first send and before every read.
    time.SleepMs(pause_ms);
    LoadFrame(frame, packet, kPacketSize);
    if (device.SendFeatureReport(frame.data(), frame.size()) < 0) {
        return With(TransferStatus::kSendFailed, 1);
    }
    int sends = 1;
    time.SleepMs(pause_ms);
    // The frame is reloaded before each read so that byte 0 holds the report id, as
    // GetFeatureReport requires.
    LoadFrame(frame, packet, kPacketSize);
    device.GetFeatureReport(frame.data(), frame.size());
    // Byte 4 is the answer's status, byte 3 of the packet after the report id. A rejection earns
    // exactly one more send and read. A second rejection gives kRefused with sends = 2, and any
    // byte other than accepted or rejected gives kNoAnswer.
    if (frame[4] == kStatusRejected) {
        LoadFrame(frame, packet, kPacketSize);
        ++sends;
        if (device.SendFeatureReport(frame.data(), frame.size()) < 0) {
            return With(TransferStatus::kSendFailed, sends);
        }
        time.SleepMs(pause_ms);
        LoadFrame(frame, packet, kPacketSize);
        device.GetFeatureReport(frame.data(), frame.size());
    }
    if (frame[4] == kStatusAccepted) return With(TransferStatus::kOk, sends);
    return With(frame[4] == kStatusRejected ? TransferStatus::kRefused : TransferStatus::kNoAnswer,
                sends);
}

TransferResult TransferSingle(HidDeviceManager& manager, const uint8_t* packet, int index,
                              int pause_ms, Clock* clock) {
    Opened opened = OpenForTransfer(manager, index, false, clock);
    if (!opened.device) return opened.Failed();
    Frame frame;
    ClockOr(clock).SleepMs(pause_ms);
    LoadFrame(frame, packet, kPacketSize);
    const bool sent = opened.device->SendFeatureReport(frame.data(), frame.size()) >= 0;
    return With(sent ? TransferStatus::kOk : TransferStatus::kSendFailed, 1);
}

TransferResult TransferChunks(HidDeviceManager& manager, const uint8_t* data, size_t count,
                              int index, int pause_ms, bool budgeted, Clock* clock) {
    Clock& time = ClockOr(clock);
    Opened opened = OpenForTransfer(manager, index, false, clock);
    if (!opened.device) return opened.Failed();
    const int64_t start = time.NowMs();
    const long chunks = ChunkCount(count);
    TransferResult result;
    // A non-positive chunk count is reported as 0 for DescribeTransfer.
    result.chunks = chunks > 0 ? static_cast<size_t>(chunks) : 0;
    Frame frame;
    for (long k = 0; k < chunks; ++k) {
        LoadFrame(frame, data + k * kPacketSize, kPacketSize);
        ++result.sends;
        const bool sent = opened.device->SendFeatureReport(frame.data(), frame.size()) >= 0;
        time.SleepMs(pause_ms);
        if (!sent) {
            result.status = TransferStatus::kSendFailed;
            return result;
        }
        ++result.chunks_sent;
        // The budget is checked only after a chunk was sent, so chunks_sent already includes the
        // chunk that crossed it.
        if (budgeted && time.NowMs() - start > kChunksBudgetMs) {
            result.status = TransferStatus::kOverBudget;
            return result;
        }
    }
    return result;
}

TransferResult TransferReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks,
                                int index, Clock* clock) {
    Clock& time = ClockOr(clock);
    // Read-back alone refuses to start while busy is set, rather than waiting.
    Opened opened = OpenForTransfer(manager, index, true, clock);
    if (!opened.device) return opened.Failed();
    HidDevice& device = *opened.device;

    Frame frame;
    time.SleepMs(kReadBackPauseMs);
    LoadFrame(frame, buffer, kPacketSize);
    // On entry, buffer holds the request packet. lastLength starts as a whole frame so the first
    // read is attempted, or as -1 so that none is.
    int lastLength = device.SendFeatureReport(frame.data(), frame.size()) >= 0 ? 65 : -1;
    TransferResult result = With(TransferStatus::kReadFailed, 1);
    if (lastLength < 0) result.status = TransferStatus::kSendFailed;

    for (size_t i = 0; i < blocks; ++i) {
        time.SleepMs(kReadBackPauseMs);
        // lastLength is at most 0 here only after the request failed to send, which leaves
        // kSendFailed.
        if (lastLength <= 0) break;
        result.status = TransferStatus::kReadFailed;
        frame.fill(0);
        const int64_t before = time.NowMs();
        lastLength = device.GetFeatureReport(frame.data(), frame.size());
        // Each read is timed on its own, and one slow answer ends the transfer as kReadTooSlow
        // without being copied.
        if (time.NowMs() - before > kReadBackLimitMs) {
            result.status = TransferStatus::kReadTooSlow;
            break;
        }
        // Each block lands at its own packet offset, so block 0 overwrites the request. A short
        // read is still copied before the loop stops with kReadFailed, so kOk means the last block
        // was read whole.
        std::memcpy(buffer + i * kPacketSize, frame.data() + 1, kPacketSize);
        // hidraw counts the report id byte: a whole packet is 65 bytes read.
        if (lastLength != static_cast<int>(kFrameSize)) break;
        result.status = TransferStatus::kOk;
    }
    return result;
}

bool SendReport(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                int pause_ms, bool readBack, Clock* clock) {
    // Data longer than one frame goes out as chunks, with no budget. Otherwise it is cut or
    // zero-padded to one packet.
    if (count > kFrameSize) {
        return TransferChunks(manager, data, count, index, pause_ms, false, clock).ok();
    }
    // A command shorter than a packet is sent zero-padded.
    std::array<uint8_t, kPacketSize> packet{};
    std::memcpy(packet.data(), data, std::min(count, kPacketSize));
    if (!readBack) {
        TransferSingle(manager, packet.data(), index, pause_ms, clock);
        return false;
    }
    return TransferCommand(manager, packet.data(), index, pause_ms, clock).ok();
}

bool SendReportChunks(HidDeviceManager& manager, const uint8_t* data, size_t count, int index,
                      Clock* clock) {
    // The budgeted form, paced by kChunksPauseMs.
    return TransferChunks(manager, data, count, index, kChunksPauseMs, true, clock).ok();
}

bool SendAndReadBack(HidDeviceManager& manager, uint8_t* buffer, size_t blocks, int index,
                     Clock* clock) {
    // buffer must have room for blocks packets and must hold the request packet on entry.
    return TransferReadBack(manager, buffer, blocks, index, clock).ok();
}

}  // namespace brevant
