/*
 * Links the device catalogue to the device manager. AddWantedDevices registers each entry's vid,
 * pid and product name. After a rescan, MatchOpenedDevices writes back, for each entry, the index
 * of its opened device and a connected flag; for an entry that is not connected, it also records
 * the path of a matching denied device.
 */
#include "app/catalogue_devices.h"

#include "device/hid_device_manager.h"

namespace brevant {

void AddWantedDevices(const DeviceCatalogue& catalogue, HidDeviceManager& manager) {
    for (const CatalogueEntry& entry : catalogue.entries) {
        manager.AddWantedDevice(static_cast<uint32_t>(entry.vid), static_cast<uint32_t>(entry.pid),
                                entry.product_name);
    }
}

void MatchOpenedDevices(DeviceCatalogue& catalogue, const HidDeviceManager& manager, size_t first) {
    for (size_t i = first; i < catalogue.entries.size(); ++i) {
        auto& entry = catalogue.entries[i];
        entry.device_index = manager.FindOpenedDevice(
            static_cast<uint32_t>(entry.vid), static_cast<uint32_t>(entry.pid), entry.product_name);
        entry.connected = entry.device_index != -1 ? 1 : 0;
        // The denied path is cleared first, so a path from an earlier match does not outlive a
        // device that is now connected or gone.
        entry.denied_path.clear();
        if (entry.connected) continue;
        // A denied device matches on vid and pid, and also on product name unless the entry's name
        // is empty; when several match, the last one's path stays.
        for (const DeniedDevice& d : manager.DeniedDevices()) {
            if (d.vid == entry.vid && d.pid == entry.pid &&
                (entry.product_name.empty() || d.product == entry.product_name)) {
                entry.denied_path = d.path;
            }
        }
    }
}

}  // namespace brevant
