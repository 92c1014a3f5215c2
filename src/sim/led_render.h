// What the simulated keyboard's LEDs show, as the 576-byte image it answers to a read of its
// light data: entry i (bytes 4i to 4i + 3) is i, red, green, blue for LED i. The LEDs sit in a
// matrix of 18 columns and 8 rows: LED i at column i % 18, row i / 18.
#pragma once

#include <array>
#include <cstdint>

namespace brevant::sim {

inline constexpr int kLedCount = 144;  // entries of the image
inline constexpr int kLedColumns = 18;
using LedImageBytes = std::array<uint8_t, 576>;
using LightRecordBytes = std::array<uint8_t, 64>;

// A preset effect as the firmware plays it, from the light-mode record (effect, colour, colour
// type, brightness 1 to 16, speed 1 to 16, direction) at animation tick `tick`. Deterministic.
// Effect 0 is dark; an effect number the firmware does not know shows the record's colour.
LedImageBytes RenderPresetEffect(const LightRecordBytes& record, uint64_t tick);
// The stored per-key colour map (as written with the colour table command): LEDs 1 to 142 take
// their entry's colour; LED 143 shares its bytes with the map's marker and stays dark.
LedImageBytes RenderColourMap(const LedImageBytes& map);
// A streamed colour frame: each of its 128 entries lights the LED it names; LEDs the frame does
// not name are dark.
LedImageBytes RenderColourFrame(const std::array<uint8_t, 512>& frame);

}  // namespace brevant::sim
