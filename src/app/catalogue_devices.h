// The device catalogue meets the device manager: the catalogue's keyboards become the manager's
// wanted devices, and after a scan each entry learns which opened device (if any) is its own.
#pragma once

#include <cstddef>

#include "files/device_catalogue.h"

namespace brevant {

class HidDeviceManager;

// Registers every entry as a wanted device (vid, pid, product name), in file order.
void AddWantedDevices(const DeviceCatalogue& catalogue, HidDeviceManager& manager);
// After a rescan: every entry from `first` on gets the index of its opened device (-1 when
// none) and its connected flag.
void MatchOpenedDevices(DeviceCatalogue& catalogue, const HidDeviceManager& manager,
                        size_t first = 0);

}  // namespace brevant
