/*
 * Restart looks up and opens the vendor collection for the ids that were set, then starts a thread
 * that runs Read. Read passes each report's action number to the callback until Stop wakes it or a
 * read fails. Stop, which the destructor also calls, joins that thread under mutex_, and alive_
 * tells whether the thread still runs.
 */
#include "device/device_listener.h"

#include <chrono>

namespace brevant {

std::optional<int> ActionOfReport(const uint8_t* data, int count) {
    // Bytes {5, x, 12} with count 3 give action 12, while id 4 or count 2 give nothing.
    if (data == nullptr || count < 3 || data[0] != kActionReportId) return std::nullopt;
    return data[2];
}

DeviceListener::DeviceListener(HidTransport& transport, ActionCallback on_action,
                               int read_timeout_ms)
    : transport_(transport), on_action_(std::move(on_action)), read_timeout_ms_(read_timeout_ms) {}

DeviceListener::~DeviceListener() {
    Stop();
}

void DeviceListener::SetIds(uint16_t vid, uint16_t pid) {
    vid_ = vid;
    pid_ = pid;
}

bool DeviceListener::Restart() {
    // exchange returns the old value, so a second caller running at the same time sees true and
    // leaves. The flag is cleared on every path below.
    if (restarting_.exchange(true)) return false;
    Stop();
    std::unique_ptr<HidDevice> device;
    const uint16_t vid = vid_.load(), pid = pid_.load();
    // Ids 0/0 (never set) open nothing, so Restart only stops the listener and returns false.
    if (vid != 0 || pid != 0) {
        for (const HidInterfaceInfo& info : transport_.Enumerate(vid, pid)) {
            if (info.vendor_id != vid || info.product_id != pid) continue;
            if (info.usage_page != kActionUsagePage || info.usage != kActionUsage) continue;
            device = transport_.OpenPath(info.path);
            if (device) break;
        }
    }
    bool started = false;
    if (device) {
        std::lock_guard lock(mutex_);
        device_ = std::move(device);
        running_ = true;
        alive_ = true;
        // The thread gets a raw pointer, while device_ keeps ownership; Stop joins the thread
        // before it resets device_.
        thread_ = std::thread([this, d = device_.get()] { Read(d); });
        started = true;
    }
    restarting_ = false;
    return started;
}

void DeviceListener::Stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Waking the reader makes a blocked read return kInputReadWoken, so the join does not wait out
    // read_timeout_ms_.
    if (device_) device_->WakeReader();
    if (thread_.joinable()) thread_.join();
    device_.reset();
}

void DeviceListener::Read(HidDevice* device) {
    uint8_t buffer[kActionReportBytes];
    while (running_.load()) {
        // The buffer is cleared each round so that no bytes are left from an earlier read.
        std::fill(std::begin(buffer), std::end(buffer), uint8_t{0});
        const int count = device->ReadInputReport(buffer, sizeof(buffer), read_timeout_ms_);
        if (count == kInputReadWoken || !running_.load()) break;
        if (count < 0) break;  // the keyboard is gone: the next Restart finds it again
        if (const auto action = ActionOfReport(buffer, count); action && on_action_) {
            on_action_(*action);
        }
    }
    alive_ = false;
}

}  // namespace brevant
