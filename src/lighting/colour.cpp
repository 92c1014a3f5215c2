/*
 * Integer hue, scaling and mixing of colours. Levels and amounts are clamped to 0 to 256, so each
 * division by 256 keeps a channel within a byte.
 */
#include "lighting/colour.h"

namespace brevant {
namespace {

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

uint32_t HueColour(int hue) {
    // Brings any hue into 0 to 1535; for example, -1 becomes 1535.
    int h = hue % kHueTurn;
    if (h < 0) h += kHueTurn;
    const uint32_t rise = static_cast<uint32_t>(h % 256);
    const uint32_t fall = 255 - rise;
    // Each sixth of the wheel ramps one channel. For h = 300 this is case 1 with rise 44 and fall
    // 211, giving red 211, green 255 and blue 0.
    switch (h / 256) {
        case 0:
            return MakeColour(255, rise, 0);
        case 1:
            return MakeColour(fall, 255, 0);
        case 2:
            return MakeColour(0, 255, rise);
        case 3:
            return MakeColour(0, fall, 255);
        case 4:
            return MakeColour(rise, 0, 255);
        default:
            return MakeColour(255, 0, fall);
    }
}

uint32_t ScaleColour(uint32_t colour, int level) {
    const uint32_t l = static_cast<uint32_t>(Clamp(level, 0, 256));
    return MakeColour(RedOf(colour) * l / 256, GreenOf(colour) * l / 256, BlueOf(colour) * l / 256);
}

uint32_t MixColour(uint32_t a, uint32_t b, int amount) {
    const int t = Clamp(amount, 0, 256);
    // Signed arithmetic lets b be darker than a: x = 200, y = 0, t = 128 gives 100.
    const auto mix = [t](int x, int y) { return static_cast<uint32_t>(x + (y - x) * t / 256); };
    return MakeColour(mix(RedOf(a), RedOf(b)), mix(GreenOf(a), GreenOf(b)),
                      mix(BlueOf(a), BlueOf(b)));
}

}  // namespace brevant
