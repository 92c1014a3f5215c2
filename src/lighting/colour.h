// Colour arithmetic on 0x00BBGGRR values (red in the low byte), integer only.
#pragma once

#include <cstdint>

namespace brevant {

inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kWhite = 0xFFFFFF;

constexpr uint32_t MakeColour(uint32_t red, uint32_t green, uint32_t blue) {
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}
constexpr uint8_t RedOf(uint32_t colour) {
    return static_cast<uint8_t>(colour);
}
constexpr uint8_t GreenOf(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 8);
}
constexpr uint8_t BlueOf(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 16);
}

// Hue steps in a full turn of the colour wheel (256 per sixth).
inline constexpr int kHueTurn = 1536;

// The fully saturated, full-value colour of a hue (any integer; taken modulo kHueTurn): 0 red,
// 256 yellow, 512 green, 768 cyan, 1024 blue, 1280 magenta.
uint32_t HueColour(int hue);
// Each channel times level / 256; level is clamped to 0 to 256.
uint32_t ScaleColour(uint32_t colour, int level);
// From a (amount 0) to b (amount 256), channel by channel.
uint32_t MixColour(uint32_t a, uint32_t b, int amount);

}  // namespace brevant
