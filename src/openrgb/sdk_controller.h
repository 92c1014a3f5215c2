// A keyboard as a lighting program on the network sees it: a plain description of the device
// (identity, modes, one matrix zone, LEDs and their colours) in the terms of the lighting SDK
// protocol, and the builder that makes it from the keyboard's layout and its stored effects.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/keyboard_layout.h"
#include "platform/result.h"

namespace brevant {

// Device types of the protocol; a keyboard is the only one we describe.
inline constexpr int32_t kSdkDeviceTypeKeyboard = 5;

// Zone types.
inline constexpr int32_t kSdkZoneSingle = 0;
inline constexpr int32_t kSdkZoneLinear = 1;
inline constexpr int32_t kSdkZoneMatrix = 2;

// A matrix cell that holds no LED.
inline constexpr uint32_t kSdkNoLed = 0xFFFFFFFF;

// Mode flags: what a mode lets a client set.
inline constexpr uint32_t kSdkModeHasSpeed = 1u << 0;
inline constexpr uint32_t kSdkModeHasDirectionLR = 1u << 1;
inline constexpr uint32_t kSdkModeHasDirectionUD = 1u << 2;
inline constexpr uint32_t kSdkModeHasDirectionHV = 1u << 3;
inline constexpr uint32_t kSdkModeHasBrightness = 1u << 4;
inline constexpr uint32_t kSdkModeHasPerLedColour = 1u << 5;
inline constexpr uint32_t kSdkModeHasModeSpecificColour = 1u << 6;
inline constexpr uint32_t kSdkModeHasRandomColour = 1u << 7;
// The mode can be saved on request (a save-mode packet stores it as the lighting tab would).
inline constexpr uint32_t kSdkModeManualSave = 1u << 8;

// Colour modes.
inline constexpr uint32_t kSdkColourModeNone = 0;
inline constexpr uint32_t kSdkColourModePerLed = 1;
inline constexpr uint32_t kSdkColourModeSpecific = 2;
inline constexpr uint32_t kSdkColourModeRandom = 3;

// Directions; left to down are also the keyboard's own direction numbers.
inline constexpr uint32_t kSdkDirectionLeft = 0;
inline constexpr uint32_t kSdkDirectionRight = 1;
inline constexpr uint32_t kSdkDirectionUp = 2;
inline constexpr uint32_t kSdkDirectionDown = 3;
inline constexpr uint32_t kSdkDirectionHorizontal = 4;
inline constexpr uint32_t kSdkDirectionVertical = 5;

// One mode, field for field as the mode record carries it. Colours are 0x00BBGGRR.
struct SdkMode {
    std::string name;
    int32_t value = 0;  // ours: the keyboard's effect number
    uint32_t flags = 0;
    uint32_t speed_min = 0;
    uint32_t speed_max = 0;
    uint32_t brightness_min = 0;
    uint32_t brightness_max = 0;
    uint32_t colours_min = 0;
    uint32_t colours_max = 0;
    uint32_t speed = 0;
    uint32_t brightness = 0;
    uint32_t direction = 0;
    uint32_t colour_mode = kSdkColourModeNone;
    std::vector<uint32_t> colours;
    bool operator==(const SdkMode&) const = default;
};

// A part of a zone; we describe none, the record exists for the requests that carry one.
struct SdkSegment {
    std::string name;
    int32_t type = kSdkZoneLinear;
    uint32_t start = 0;
    uint32_t count = 0;
    bool operator==(const SdkSegment&) const = default;
};

// A matrix map: map[row * width + column] is an LED index in the zone or kSdkNoLed.
struct SdkMatrix {
    uint32_t height = 0;
    uint32_t width = 0;
    std::vector<uint32_t> map;
    bool operator==(const SdkMatrix&) const = default;
};

struct SdkZone {
    std::string name;
    int32_t type = kSdkZoneMatrix;
    uint32_t leds_min = 0;
    uint32_t leds_max = 0;
    uint32_t leds_count = 0;
    bool has_matrix = false;
    SdkMatrix matrix;
    std::vector<SdkSegment> segments;
    uint32_t flags = 0;
    bool operator==(const SdkZone&) const = default;
};

struct SdkLed {
    std::string name;    // "Key: A"
    uint32_t value = 0;  // ours: the key's HID usage
    bool operator==(const SdkLed&) const = default;
};

struct SdkController {
    int32_t type = kSdkDeviceTypeKeyboard;
    std::string name;
    std::string vendor;
    std::string description;
    std::string version;
    std::string serial;
    std::string location;
    int32_t active_mode = 0;
    std::vector<SdkMode> modes;
    std::vector<SdkZone> zones;
    std::vector<SdkLed> leds;
    std::vector<uint32_t> colours;  // one per LED, 0x00BBGGRR
    std::vector<std::string> led_display_names;
    uint32_t flags = 0;
    bool operator==(const SdkController&) const = default;
};

// What the keyboard says about itself.
struct SdkKeyboardIdentity {
    std::string name;
    std::string vendor;
    std::string description;
    std::string version;  // firmware version
    std::string serial;
    std::string location;  // the hidraw node, or "simulated"
};

// One preset effect's stored settings, in the keyboard's terms.
struct SdkPresetState {
    uint32_t colour = 0;  // 0x00BBGGRR
    bool colourful = false;
    int brightness = 0;  // 0 to 15
    int speed = 0;       // 0 to 15
    int direction = 0;   // 0 left, 1 right, 2 up, 3 down
};

inline constexpr int kSdkPresetCount = 19;
// Mode 0 is "Direct" (per-key colours from the client); mode i (1 to 19) is preset effect i.
inline constexpr int32_t kSdkDirectMode = 0;
// The value of the Direct mode: the keyboard's record that shows its per-key colour map.
inline constexpr int32_t kSdkDirectModeValue = 0x80;

// The English name of preset effect 1 to 19 ("Static" ... "Pulse"); empty for other numbers.
const char* SdkPresetEffectName(int effect);

// The protocol's usual name of the key with HID keyboard usage `usage` ("Key: A",
// "Key: Left Shift", "Key: Number Pad 7"); empty when the usage has no such name.
std::string SdkKeyName(int32_t usage);

// The description of a keyboard: modes "Direct" then the 19 preset effects with the settings
// each one offers and its stored values (`presets[i]` is effect i + 1); one matrix zone
// "Keyboard" whose LEDs are the layout's keys that have a light (light index above 0), in the
// layout's order, named by SdkKeyName or, for a usage without one, "Key: " and the key's label;
// its matrix map places each key by its rectangle. Active mode Direct, every colour black.
// Fails when `presets` does not hold 19 effects, the layout has no lit key, or the map does not
// fit in the protocol's record.
Result<SdkController> BuildSdkKeyboard(const KeyboardLayout& layout,
                                       const SdkKeyboardIdentity& identity,
                                       std::span<const SdkPresetState> presets);

// The matrix map of keys with the given rectangles: rows are the distinct tops (tops closer
// than half the lowest key's height are one row), a key's column is its left edge in key
// pitches from the leftmost key (the pitch: the smallest step between neighbours in a row, at
// least the narrowest key's width); a key whose cell is taken goes to the next free cell right.
// Cell values are the rectangles' indices. Fails when the map would not fit in the record
// (8 + 4 * cells bytes in a 16-bit length).
Result<SdkMatrix> BuildSdkMatrix(std::span<const KeyRect> rects);

}  // namespace brevant
