/*
 * Works out which keyboard tabs are offered, the report pause and the firmware fields from whether
 * the device catalogue is present, and compares a device's firmware release with an offered
 * version string.
 */
#include "app/keyboard_features.h"

#include <cstdio>
#include <cstdlib>

#include "files/device_catalogue.h"

namespace brevant {
namespace {

constexpr char kFirmwareVersion[] = "0100";
constexpr char kFirmwareUpdater[] = "Q93 VER1.14_1.exe";

}  // namespace

KeyboardFeatures CheckCatalogue(const std::string& program_folder) {
    KeyboardFeatures features;
    if (DeviceCataloguePresent(DeviceCataloguePath(program_folder))) {
        features.light = features.custom_light = features.music = features.custom_light_mode = true;
        features.firmware_version = kFirmwareVersion;
        features.firmware_updater = kFirmwareUpdater;
        features.pause_ms = 15;
    }
    if (!features.rgb) features.custom_light = false;
    return features;
}

bool OfferedFirmwareIsNewer(uint32_t release, std::string_view offered) {
    char digits[16];
    // The release is printed in hexadecimal and those digits are then parsed as decimal. For
    // example, release 0x0099 prints "99" and parses to 99, and an offered "0100" parses to 100,
    // so 99 < 100 reports the offer as newer.
    std::snprintf(digits, sizeof(digits), "%x", release);
    const long device = std::strtol(digits, nullptr, 10);
    const long version = std::strtol(std::string(offered).c_str(), nullptr, 10);
    return device < version;
}

}  // namespace brevant
