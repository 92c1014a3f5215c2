/*
 * Tracks the wanted keyboards and the HID interfaces that are open. transfer_mutex_ makes scans,
 * closing and transfer leases run one at a time. list_mutex_, shared for reads and exclusive for
 * changes, guards wanted_, records_ and denied_. Rescan closes every record and opens again under
 * the transfer lock, with busy_ raised meanwhile. HoldDevice adds the DeviceLockFile shared
 * between processes around writes, and records its waits in waits_.
 */
#include "device/hid_device_manager.h"

#include <algorithm>
#include <set>

namespace brevant {

HidDeviceManager::HidDeviceManager(HidTransport& transport) : transport_(transport) {
    // A failed Init is tried again by later calls of EnsureInit, e.g. from OpenWantedLocked.
    EnsureInit();
}

HidDeviceManager::~HidDeviceManager() {
    CloseAllDevices();
    // Exit runs here only after a successful Init; a failed Init has already called Exit in
    // EnsureInit.
    if (initialised_) transport_.Exit();
}

bool HidDeviceManager::EnsureInit() {
    if (!initialised_) {
        initialised_ = transport_.Init();
        if (!initialised_) transport_.Exit();
    }
    return initialised_;
}

void HidDeviceManager::AddWantedDevice(uint32_t vid, uint32_t pid, std::u16string productName) {
    std::unique_lock lock(list_mutex_);
    wanted_.push_back(WantedDevice{vid, pid, std::move(productName)});
}

std::vector<WantedDevice> HidDeviceManager::wanted() const {
    std::shared_lock lock(list_mutex_);
    return wanted_;
}

bool HidDeviceManager::IsWanted(uint16_t vid, uint16_t pid, std::u16string_view product) const {
    // Takes no lock itself; OpenWantedLocked calls it while holding list_mutex_ exclusively. An
    // empty wanted product name matches any product.
    for (const auto& w : wanted_) {
        if (w.vid == vid && w.pid == pid && (w.product_name.empty() || w.product_name == product)) {
            return true;
        }
    }
    return false;
}

void HidDeviceManager::OpenWantedDevices() {
    std::lock_guard transfer(transfer_mutex_);
    OpenWantedLocked();
}

void HidDeviceManager::OpenWantedLocked() {
    if (!EnsureInit()) return;
    // Enumerate(0, 0) asks for every interface. The list is gathered before list_mutex_ is taken,
    // so readers are not held up during the enumeration.
    const auto interfaces = transport_.Enumerate(0, 0);
    std::unique_lock lock(list_mutex_);
    // denied_ is rebuilt on each scan, so a keyboard whose permissions were fixed drops out of it.
    denied_.clear();
    if (interfaces.empty()) return;
    // hidapi lists one entry per top-level collection; an interface is tried once.
    std::set<std::string> tried;
    for (const auto& info : interfaces) {
        if (!IsWanted(info.vendor_id, info.product_id, info.product)) continue;
        if (!tried.insert(info.path).second) continue;
        auto device = transport_.OpenPath(info.path);
        if (!device) {
            // At most one denied entry is kept per vid/pid pair, and only when the transport
            // reports that access was denied rather than some other failure.
            const bool listed = std::any_of(denied_.begin(), denied_.end(), [&](const auto& d) {
                return d.vid == info.vendor_id && d.pid == info.product_id;
            });
            if (!listed && transport_.AccessDenied(info.path)) {
                denied_.push_back({info.vendor_id, info.product_id, info.product, info.path});
            }
            continue;
        }
        // An interface whose feature reports are too short is skipped. Its device closes as the
        // pointer leaves scope, and the search goes on.
        if (device->FeatureReportLength() < kRequiredFeatureReportLength) continue;
        auto record = std::make_unique<HidDeviceRecord>();
        // index is the record's position in records_, which FindOpenedDevice also returns.
        record->index = static_cast<int>(records_.size());
        record->vid = info.vendor_id;
        record->pid = info.product_id;
        record->manufacturer = device->ManufacturerString().value_or(u"");
        record->product = device->ProductString().value_or(u"");
        record->release_number = info.release_number;
        record->path = info.path;
        record->serial_number = info.serial_number;
        record->device = std::move(device);
        records_.push_back(std::move(record));
        // The scan stops at the first interface that opens and passes the length check, so each
        // scan adds at most one record.
        break;
    }
    // A keyboard with an interface that did open is not denied.
    std::erase_if(denied_, [&](const DeniedDevice& d) {
        return std::any_of(records_.begin(), records_.end(),
                           [&](const auto& r) { return r->vid == d.vid && r->pid == d.pid; });
    });
}

std::vector<DeniedDevice> HidDeviceManager::DeniedDevices() const {
    std::shared_lock lock(list_mutex_);
    return denied_;
}

void HidDeviceManager::CloseAllDevices() {
    std::lock_guard transfer(transfer_mutex_);
    CloseAllLocked();
}

void HidDeviceManager::CloseAllLocked() {
    // opened_ is set to 1 only at the end of Rescan; while it is 0, nothing is cleared.
    if (opened_.load() == 0) return;
    opened_ = 0;
    std::unique_lock lock(list_mutex_);
    records_.clear();  // each record closes its device
}

void HidDeviceManager::Rescan() {
    std::lock_guard transfer(transfer_mutex_);
    // busy_ stays 1 for the whole rescan, and opened_ becomes 1 only once the new records are in
    // place.
    busy_ = 1;
    CloseAllLocked();
    OpenWantedLocked();
    opened_ = 1;
    busy_ = 0;
}

int HidDeviceManager::FindOpenedDevice(uint32_t vid, uint32_t pid,
                                       std::u16string_view productName) const {
    std::shared_lock lock(list_mutex_);
    for (size_t i = 0; i < records_.size(); ++i) {
        const auto& r = *records_[i];
        // An empty productName matches any product. The result is the record's position, or -1
        // when no record matches.
        if (r.vid == vid && r.pid == pid && (productName.empty() || r.product == productName)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool HidDeviceManager::GetDeviceVersion(int index, uint32_t& version) const {
    // Returns false before the first Rescan finishes and after a close, since opened_ is then 0.
    if (opened_.load() == 0) return false;
    std::shared_lock lock(list_mutex_);
    if (index < 0 || static_cast<size_t>(index) >= records_.size() || !records_[index]) {
        return false;
    }
    version = records_[index]->release_number;
    return true;
}

size_t HidDeviceManager::DeviceCount() const {
    std::shared_lock lock(list_mutex_);
    return records_.size();
}

std::optional<OpenedDeviceInfo> HidDeviceManager::DeviceInfo(int index) const {
    std::shared_lock lock(list_mutex_);
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return std::nullopt;
    const auto& r = *records_[index];
    return OpenedDeviceInfo{r.index,          r.vid,  r.pid,          r.manufacturer, r.product,
                            r.release_number, r.path, r.serial_number};
}

HidDeviceManager::TransferLease::TransferLease(HidDeviceManager& manager, int index)
    : manager_(manager), transfer_lock_(manager.transfer_mutex_) {
    manager_.busy_ = 1;
    std::shared_lock lock(manager_.list_mutex_);
    if (index >= 0 && static_cast<size_t>(index) < manager_.records_.size() &&
        manager_.records_[index]) {
        device_ = manager_.records_[index]->device.get();
    }
}

HidDeviceManager::TransferLease::~TransferLease() {
    // The body runs before the members are destroyed, so busy_ is cleared while transfer_mutex_ is
    // still held.
    manager_.busy_ = 0;
}

std::unique_ptr<HidDeviceManager::TransferLease> HidDeviceManager::LeaseDevice(int index) {
    return std::unique_ptr<TransferLease>(new TransferLease(*this, index));
}

Result<std::unique_ptr<HidDeviceManager::DeviceHold>> HidDeviceManager::HoldDevice(int index,
                                                                                  Clock* clock) {
    using R = Result<std::unique_ptr<DeviceHold>>;
    // hold_mutex_ taken here stays locked until the DeviceHold that is returned ends.
    std::unique_lock held(hold_mutex_);
    // hold_depth_ counts the open holds, and only a hold that starts from depth 0 deals with the
    // lock file.
    if (hold_depth_ == 0) {
        std::string name;
        {
            std::shared_lock lock(list_mutex_);
            if (index >= 0 && static_cast<size_t>(index) < records_.size() && records_[index]) {
                // An empty shared name means this device needs no lock file.
                name = transport_.SharedDeviceName(records_[index]->path);
            }
        }
        if (!name.empty()) {
            // The lock file object, with its open descriptors, is reused while the device name
            // stays the same; a new name makes a new object.
            if (!lock_file_ || lock_name_ != name) {
                auto folder = DeviceLockFolder();
                if (!folder) {
                    return R::Fail("cannot lock the keyboard for the write: " +
                                   folder.status().reason());
                }
                lock_file_ = std::make_unique<DeviceLockFile>(*folder, name);
                lock_name_ = name;
            }
            if (Status locked = lock_file_->Acquire(lock_budget_ms_, clock); !locked) {
                // On failure hold_depth_ is left unchanged, and the unique_lock unlocks
                // hold_mutex_ as the function returns.
                return R::Fail(locked);
            }
            std::lock_guard count(waits_mutex_);
            ++waits_.holds;
            const int64_t waited = lock_file_->last_wait_ms();
            // waited counts only the holds that actually had to wait: waits of 0, 3 and 7 ms give
            // holds 3, waited 2, total 10 and longest 7.
            if (waited > 0) ++waits_.waited;
            waits_.total_ms += waited;
            waits_.longest_ms = std::max(waits_.longest_ms, waited);
        } else {
            lock_file_.reset();  // the device changed to one that needs none
            lock_name_.clear();
        }
    }
    ++hold_depth_;
    // release() lets go of the unique_lock without unlocking the mutex; DeviceHold's destructor
    // unlocks it.
    held.release();  // the hold keeps the mutex until it ends
    return std::unique_ptr<DeviceHold>(new DeviceHold(*this));
}

HidDeviceManager::DeviceHold::~DeviceHold() {
    // The file lock is dropped when the depth returns to 0, but the lock file object stays for
    // reuse.
    if (--manager_.hold_depth_ == 0 && manager_.lock_file_) manager_.lock_file_->Release();
    manager_.hold_mutex_.unlock();
}

HidDeviceManager::LockWaits HidDeviceManager::lock_waits() const {
    // Returns a copy taken under waits_mutex_, so the four counts always agree with each other.
    std::lock_guard count(waits_mutex_);
    return waits_;
}

}  // namespace brevant
