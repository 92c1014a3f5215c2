// The installation's list of supported keyboards and of the main window's link buttons:
// "device.xml" in the program folder. Read-only for the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevant {

inline constexpr char kDeviceCatalogueFileName[] = "device.xml";

// Only keyboards of this type open a keyboard window and follow rescans.
inline constexpr int32_t kKeyboardDeviceType = 1;

// One "device" element.
struct CatalogueEntry {
    std::u16string name;
    int32_t type = 0;
    int32_t vid = 0;
    int32_t pid = 0;
    std::u16string identify;      // also the name of the device's database file
    std::u16string image;         // relative to "device/", shown while connected
    std::u16string image_none;    // relative to "device/", shown while not connected
    std::u16string product_name;  // empty: vid and pid suffice
    // Run-time state kept by the main window.
    int32_t connected = 0;
    int32_t device_index = -1;
    // Not connected, but plugged in and not to be opened by this user: the node it failed on.
    std::string denied_path;
};

// A link button of the main window; `found` tells whether the file configured it at all.
struct CatalogueButton {
    bool found = false;
    bool visible = false;  // from "show" (decimal, non-zero); unused for the user target
    std::u16string data;
};

struct DeviceCatalogue {
    std::vector<CatalogueEntry> entries;   // file order
    std::vector<std::u16string> pictures;  // "image.page" files, file order
    CatalogueButton user;
    CatalogueButton website;
    CatalogueButton store;
};

// "<program folder>device.xml" (the folder text ends with '/').
std::string DeviceCataloguePath(const std::string& programFolder);

// Reads the catalogue. A missing or broken file, or one without the root "device.config", gives
// an empty catalogue. The sections are searched in the order "Singledevice.info", "image.page",
// "main.button", each search going on after the last one found, so a section that comes before
// an earlier one in the file is not seen (the same holds for "user", "website", "store").
DeviceCatalogue LoadDeviceCatalogue(const std::string& path);

// The "url" of "upgrade.url"/"software"; empty when anything on the way is missing.
std::u16string ReadUpdateAddress(const std::string& path);

// True when the file reads, parses and has the root element.
bool DeviceCataloguePresent(const std::string& path);

}  // namespace brevant
