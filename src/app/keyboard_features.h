// What a keyboard of the catalogue offers: its tabs, the pause between its reports, and the
// firmware its updater brings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

struct KeyboardFeatures {
    bool macros = true;
    bool light = true;
    bool custom_light = true;
    bool music = true;
    bool custom_light_mode = true;
    bool rgb = true;
    std::string firmware_version;  // "0100" when the catalogue is there
    std::string firmware_updater;
    int pause_ms = 10;
};

// The catalogue check: with the catalogue file present (loaded, with its root element) every
// lighting tab is on, the firmware version "0100", the updater "Q93 VER1.14_1.exe" and the
// pause 15 ms. Without RGB lighting there is no custom light tab.
KeyboardFeatures CheckCatalogue(const std::string& program_folder);

// Whether the offered firmware is newer than the keyboard's. The release number's hexadecimal
// digits are read as a decimal number, as the offered version is ("0100" is 100; release 0x0099
// is 99).
bool OfferedFirmwareIsNewer(uint32_t release, std::string_view offered);

}  // namespace brevant
