// The listener of a keyboard's action reports: the keyboard reports a press of a key whose
// function the computer carries out (start a program, open an address, type a text, switch
// the key profile) as input report 5 on its vendor collection (usage page 0xFFFF, usage 1).
// The listener opens that collection itself, by vendor and product id (not through the device
// manager), reads it on a thread of its own and hands each action number to a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/hid_transport.h"

namespace brevant {

inline constexpr uint16_t kActionUsagePage = 0xFFFF;
inline constexpr uint16_t kActionUsage = 0x0001;
inline constexpr uint8_t kActionReportId = 5;
inline constexpr int kActionReadTimeoutMs = 3000;
inline constexpr size_t kActionReportBytes = 4;

// The action number of an input report (the bytes read, report id first): byte 2 of a report
// with id 5; nothing for another id or a read too short to hold byte 2.
std::optional<int> ActionOfReport(const uint8_t* data, int count);

class DeviceListener {
  public:
    // Called on the reading thread with each action number.
    using ActionCallback = std::function<void(int action)>;

    DeviceListener(HidTransport& transport, ActionCallback on_action,
                   int read_timeout_ms = kActionReadTimeoutMs);
    ~DeviceListener();  // Stop
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // The keyboard to look for (used by the next Restart).
    void SetIds(uint16_t vid, uint16_t pid);
    // Stops, then opens the first interface of the ids that carries the vendor collection and
    // starts reading it. Returns whether it listens. A Restart while another one runs (on
    // another thread) returns false at once without doing anything.
    bool Restart();
    // Stops reading and closes the device. The reader is woken, so this returns without
    // waiting for a read to time out.
    void Stop();
    // True while the reading thread runs. A read that fails (the keyboard unplugged) ends it;
    // the next Restart opens the keyboard again.
    bool listening() const { return alive_.load(); }

  private:
    void Read(HidDevice* device);

    HidTransport& transport_;
    ActionCallback on_action_;
    int read_timeout_ms_;
    std::atomic<uint16_t> vid_{0};
    std::atomic<uint16_t> pid_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> alive_{false};
    std::atomic<bool> restarting_{false};
    std::mutex mutex_;  // the device and the thread
    std::unique_ptr<HidDevice> device_;
    std::thread thread_;
};

}  // namespace brevant
