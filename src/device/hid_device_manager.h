// The one object through which the program reaches keyboards: a list of wanted devices, a scan
// that opens the first wanted interface able to carry 65-byte feature reports, and the opened
// interfaces by index for the transfer operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "device/device_lock.h"
#include "device/hid_transport.h"
#include "platform/result.h"

namespace brevant {

class Clock;

inline constexpr size_t kRequiredFeatureReportLength = 65;  // report id + 64-byte packet

struct WantedDevice {
    uint32_t vid = 0;
    uint32_t pid = 0;
    std::u16string product_name;  // empty: any product string
};

struct HidDeviceRecord {
    int index = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::u16string manufacturer;
    std::u16string product;
    std::unique_ptr<HidDevice> device;
    uint32_t release_number = 0;
    std::string path;
    std::u16string serial_number;
};

// A copy of a record's identity for callers that list devices.
struct OpenedDeviceInfo {
    int index = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::u16string manufacturer;
    std::u16string product;
    uint32_t release_number = 0;
    std::string path;
    std::u16string serial_number;  // empty when the device gives none
};

// A wanted keyboard that is plugged in but whose node this user may not open.
struct DeniedDevice {
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::u16string product;
    std::string path;  // the first node that could not be opened
};

class HidDeviceManager {
  public:
    // Initialises the transport; a failed init is retried at the next scan.
    explicit HidDeviceManager(HidTransport& transport);
    ~HidDeviceManager();
    HidDeviceManager(const HidDeviceManager&) = delete;
    HidDeviceManager& operator=(const HidDeviceManager&) = delete;

    void AddWantedDevice(uint32_t vid, uint32_t pid, std::u16string productName);
    std::vector<WantedDevice> wanted() const;

    // The scan: opens at most one interface. Does not touch the flags (see Rescan).
    void OpenWantedDevices();
    // Closes every record and clears `opened`; does nothing when `opened` is 0.
    void CloseAllDevices();
    // The rescan sequence: busy = 1, CloseAllDevices, OpenWantedDevices, opened = 1, busy = 0.
    // Waits for a transfer that is under way on another thread to finish first.
    void Rescan();

    int FindOpenedDevice(uint32_t vid, uint32_t pid, std::u16string_view productName) const;
    // Wanted keyboards the last scan found but could not open for want of access (none of
    // their interfaces opened).
    std::vector<DeniedDevice> DeniedDevices() const;
    bool GetDeviceVersion(int index, uint32_t& version) const;
    size_t DeviceCount() const;
    std::optional<OpenedDeviceInfo> DeviceInfo(int index) const;

    bool opened() const { return opened_.load(); }
    bool busy() const { return busy_.load(); }

    // Exclusive use of one opened device for the length of a transfer: sets `busy` while held,
    // and keeps rescans and other transfers out. device() is null when the index names none.
    class TransferLease {
      public:
        ~TransferLease();
        TransferLease(TransferLease&&) = delete;
        HidDevice* device() const { return device_; }

      private:
        friend class HidDeviceManager;
        TransferLease(HidDeviceManager& manager, int index);
        HidDeviceManager& manager_;
        std::unique_lock<std::mutex> transfer_lock_;
        HidDevice* device_ = nullptr;
    };
    // Blocks while another transfer or a rescan runs.
    std::unique_ptr<TransferLease> LeaseDevice(int index);

    // Keeps the writes of other programs off one device for as long as it lives (see
    // DeviceLockFile): a write of several transfers holds it from its first report to its last.
    // Taken again by the thread that holds it, it nests; another thread of this program waits.
    // Devices no other process can reach need no lock, and a hold of them only orders threads.
    class DeviceHold {
      public:
        ~DeviceHold();
        DeviceHold(DeviceHold&&) = delete;

      private:
        friend class HidDeviceManager;
        explicit DeviceHold(HidDeviceManager& manager) : manager_(manager) {}
        HidDeviceManager& manager_;
    };
    // Fails when another program keeps the device longer than the lock budget (the reason names
    // it when it can), or when the lock file cannot be had. clock: the wait's clock.
    Result<std::unique_ptr<DeviceHold>> HoldDevice(int index, Clock* clock = nullptr);
    void SetLockBudgetMs(int ms) { lock_budget_ms_ = ms; }
    // The waits for other programs so far.
    struct LockWaits {
        int64_t holds = 0;     // holds that took the lock file
        int64_t waited = 0;    // of them, holds that had to wait
        int64_t total_ms = 0;  // time spent waiting
        int64_t longest_ms = 0;
    };
    LockWaits lock_waits() const;

  private:
    bool IsWanted(uint16_t vid, uint16_t pid, std::u16string_view product) const;
    void CloseAllLocked();
    void OpenWantedLocked();
    bool EnsureInit();

    HidTransport& transport_;
    bool initialised_ = false;
    std::atomic<int> opened_{0};
    std::atomic<int> busy_{0};
    // transfer_mutex_ is held by each transfer and each rescan; list_mutex_ guards the lists.
    // Lock order: transfer_mutex_, then list_mutex_.
    std::mutex transfer_mutex_;
    mutable std::shared_mutex list_mutex_;
    std::vector<std::unique_ptr<HidDeviceRecord>> records_;
    std::vector<WantedDevice> wanted_;
    std::vector<DeniedDevice> denied_;

    // Lock order: hold_mutex_ before transfer_mutex_.
    std::recursive_mutex hold_mutex_;
    int hold_depth_ = 0;  // nested holds of the thread that holds hold_mutex_
    std::unique_ptr<DeviceLockFile> lock_file_;
    std::string lock_name_;
    int lock_budget_ms_ = kDeviceLockBudgetMs;
    mutable std::mutex waits_mutex_;
    LockWaits waits_;
};

}  // namespace brevant
