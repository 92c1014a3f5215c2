/*
 * Renders simulated keyboard LED images, writing one 4-byte entry per LED: its index, then red,
 * green and blue. RenderPresetEffect decodes a light record and turns the tick into animation
 * time. For each LED it then either asks the key effect engine through AnimateKey or computes one
 * of the firmware effects here, and scales the result by brightness. RenderColourMap and
 * RenderColourFrame copy colours straight from byte data into an image. LEDs lie on a grid of
 * kLedColumns columns, and their positions are spread over a 0..1023 square.
 */
#include "sim/led_render.h"

#include <algorithm>
#include <cstdlib>

#include "lighting/colour.h"
#include "lighting/custom_light.h"

namespace brevant::sim {
namespace {

// Ceiling division, so a partly filled last row still counts as a row.
constexpr int kRows = (kLedCount + kLedColumns - 1) / kLedColumns;

// Mixes two values into one deterministically, so the same slot or burst always picks the same LED
// or centre. Unsigned multiplication wraps modulo 2^32.
uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

int64_t Mod(int64_t v, int64_t p) {
    // This gives a non-negative remainder: Mod(-1, 6) is 5, whereas -1 % 6 is -1. The effects need
    // it wherever time is subtracted from a position.
    const int64_t r = v % p;
    return r < 0 ? r + p : r;
}

int32_t ColumnOf(int led) {
    return led % kLedColumns;
}
int32_t RowOf(int led) {
    return led / kLedColumns;
}
// Positions on a 0..1023 square, as the key effect engine takes them.
int32_t XOf(int led) {
    // Column 0 maps to 0 and the last column maps to 1023. The division needs at least two
    // columns, and YOf needs at least two rows.
    return ColumnOf(led) * 1023 / (kLedColumns - 1);
}
int32_t YOf(int led) {
    return RowOf(led) * 1023 / (kRows - 1);
}

void Put(LedImageBytes& image, int led, uint32_t colour) {
    // Entry `led` starts at byte led * 4. Its first byte stores the index truncated to 8 bits.
    uint8_t* e = image.data() + led * 4;
    e[0] = static_cast<uint8_t>(led);
    e[1] = RedOf(colour);
    e[2] = GreenOf(colour);
    e[3] = BlueOf(colour);
}

struct Record {
    int effect;
    uint32_t colour;
    bool colourful;
    int brightness;  // 1..16
    int speed;       // 1..16
    int direction;
};

uint32_t ChosenOr(const Record& r, int hue) {
    return r.colourful ? HueColour(hue) : r.colour;
}

// The firmware's own effects that the key effect engine does not play.
uint32_t FirmwareEffect(const Record& r, int led, int64_t t) {
    const int col = ColumnOf(led), row = RowOf(led);
    const int x = XOf(led), y = YOf(led);
    switch (r.effect) {
        case 2: {  // Reactive: keys "pressed" one after another light up and fade
            // For example, t = 200 gives slot 2 and pos 8. Each of the four newest slots lights
            // the one LED its hash picks. The current slot's LED has age 8 and level 256 - 8 * 256
            // / 384 = 251, and a slot three back at pos 95 has age 383 and level 1.
            const int64_t slot = t / 96, pos = t % 96;
            for (int64_t back = 0; back < 4; ++back) {
                if (static_cast<int>(Hash(static_cast<uint32_t>(slot - back), 2) % kLedCount) ==
                    led) {
                    const int64_t age = back * 96 + pos;
                    return ScaleColour(ChosenOr(r, led * 40),
                                       static_cast<int>(256 - age * 256 / 384));
                }
            }
            return kBlack;
        }
        case 3:     // Ripple: rings spread from a point that moves on with every ring
        case 15: {  // Fireworks: short bursts in a colour of their own
            // The radius grows from 0 to 1536 within each period. An LED is lit when its Manhattan
            // distance lies within 128 of the radius, losing 2 levels per unit off. Fireworks also
            // fade the whole burst over its period.
            const int64_t period = r.effect == 3 ? 1024 : 512;
            const uint32_t burst = static_cast<uint32_t>(t / period);
            const uint32_t h = Hash(burst, static_cast<uint32_t>(r.effect));
            // The low 10 bits of the hash give the centre's x, the next 10 bits give its y, and
            // the bits from bit 20 up give the hue.
            const int cx = static_cast<int>(h % 1024), cy = static_cast<int>((h >> 10) % 1024);
            const int dist = std::abs(x - cx) + std::abs(y - cy);
            const int64_t radius = (t % period) * 1536 / period;
            const int64_t off = std::abs(dist - radius);
            if (off >= 128) return kBlack;
            const int level = static_cast<int>(256 - off * 2);
            const int fade =
                r.effect == 15 ? static_cast<int>(256 - (t % period) * 256 / period) : 256;
            return ScaleColour(ChosenOr(r, static_cast<int>(h >> 20)), level * fade / 256);
        }
        case 13: {  // Crosshair: the row and the column of a wandering point
            const int64_t step = t / 64;
            // The point moves one column every 64 time units and moves down one row after each
            // full pass over the columns.
            const int pc = static_cast<int>(Mod(step, kLedColumns));
            const int pr = static_cast<int>(Mod(step / kLedColumns, kRows));
            if (col != pc && row != pr) return kBlack;
            return ChosenOr(r, static_cast<int>(step * 64));
        }
        case 14: {  // Aurora: slow curtains of green, cyan and violet
            const int64_t wave = Mod(x + (row * 97) + t / 2, 1024);
            // The wave is folded into a triangle, so the hue runs from 512 up to 1278 and back.
            // The level stays between 96 and 255.
            const int hue = 512 + static_cast<int>((wave < 512 ? wave : 1023 - wave) * 768 / 512);
            const int level = 96 + static_cast<int>(Mod(y / 2 + t / 3, 160));
            return ScaleColour(r.colourful ? HueColour(hue) : r.colour, level);
        }
        case 16: {  // Marquee: short lit runs chase along every row
            int64_t pos = col - t / 48;
            // Direction 1 makes the runs move the other way. In every group of six columns, two
            // are lit.
            if (r.direction == 1) pos = col + t / 48;
            if (Mod(pos, 6) >= 2) return kBlack;
            return ChosenOr(r, static_cast<int>(Mod(t / 48, 6) * 256));
        }
        case 17: {  // Heartbeat: two quick beats, then rest
            const int64_t p = t % 1024;
            int level = 0;
            // The first beat fades over p 0 to 95 and the second over p 160 to 255; the rest of
            // each 1024-unit cycle is dark.
            if (p < 96)
                level = static_cast<int>(256 - p * 256 / 96);
            else if (p >= 160 && p < 256)
                level = static_cast<int>(256 - (p - 160) * 256 / 96);
            return ScaleColour(ChosenOr(r, 0), level);
        }
        case 18: {  // Snake: a segment winding through the rows, back and forth
            const int64_t head = t / 32;
            // Even rows count left to right and odd rows right to left, so snakeAt follows one
            // continuous path. The 8 LEDs nearest the head dim from 256 down to 60.
            const int64_t snakeAt =
                row * kLedColumns + (row % 2 == 0 ? col : kLedColumns - 1 - col);
            int64_t along = Mod(head - snakeAt, kLedCount);
            if (r.direction == 1) along = Mod(snakeAt - head, kLedCount);
            if (along >= 8) return kBlack;
            return ScaleColour(ChosenOr(r, static_cast<int>(along * 96)),
                               static_cast<int>(256 - along * 28));
        }
        case 19: {  // Pulse: the whole keyboard flashes and decays
            // The keyboard flashes once every 384 units and fades linearly, and the hue steps on
            // by 256 with each flash.
            const int64_t p = t % 384;
            return ScaleColour(ChosenOr(r, static_cast<int>(t / 384 * 256)),
                               static_cast<int>(256 - p * 256 / 384));
        }
        default:
            // Every other non-engine effect shows the record's colour steadily.
            return r.colour;
    }
}

}  // namespace

LedImageBytes RenderPresetEffect(const LightRecordBytes& bytes, uint64_t tick) {
    // Record byte 0 is the effect and bytes 1 to 3 are the colour. Byte 8 must be exactly 1 for
    // colourful. Byte 9 (brightness) and byte 10 (speed) are clamped to 1..16, and byte 11 is the
    // direction.
    const Record r{bytes[0],
                   MakeColour(bytes[1], bytes[2], bytes[3]),
                   bytes[8] == 1,
                   std::clamp<int>(bytes[9], 1, 16),
                   std::clamp<int>(bytes[10], 1, 16),
                   bytes[11]};
    LedImageBytes image{};
    // Speed 1..16 becomes the index 0..15 for AnimationTimePerStep. Time is the tick times that
    // step, computed unsigned and then cast to signed.
    const int64_t t =
        static_cast<int64_t>(tick * static_cast<uint64_t>(AnimationTimePerStep(r.speed - 1)));
    // Effect 0 renders every LED black. Engine effects go to AnimateKey and all other effects go
    // to FirmwareEffect.
    const bool engine = r.effect != 0 && IsKeyEffect(r.effect);
    for (int led = 0; led < kLedCount; ++led) {
        uint32_t colour = kBlack;
        if (r.effect == 0) {
            colour = kBlack;
        } else if (engine) {
            KeyLight key;
            key.code = led;
            key.x = XOf(led);
            key.y = YOf(led);
            // Waves run to the left when asked, waterfalls upwards.
            if (r.effect == 11 && r.direction == 0) key.x = 1023 - key.x;
            if (r.effect == 10 && r.direction == 2) key.y = 1023 - key.y;
            key.effect = r.effect;
            key.colour = r.colour;
            key.colourful = r.colourful;
            const FrameKey shown = AnimateKey(key, static_cast<uint64_t>(t));
            colour = ShownColour(shown);
        } else {
            colour = FirmwareEffect(r, led, t);
        }
        // Brightness 1..16 gives a scale of 16..256, matching the 256 maximum the effects above
        // use.
        Put(image, led, ScaleColour(colour, r.brightness * 16));
    }
    return image;
}

LedImageBytes RenderColourMap(const LedImageBytes& map) {
    LedImageBytes image{};
    for (int led = 0; led < kLedCount; ++led) {
        const uint8_t* e = map.data() + led * 4;
        // Only entries 1 to 142 take the map's colour from bytes 1 to 3, and all other LEDs are
        // black. The map's byte 0 is ignored because Put rewrites the index.
        const bool whole = led >= 1 && led <= 142;
        Put(image, led, whole ? MakeColour(e[1], e[2], e[3]) : kBlack);
    }
    return image;
}

LedImageBytes RenderColourFrame(const std::array<uint8_t, 512>& frame) {
    LedImageBytes image{};
    // Every LED first gets a black entry, so LEDs the frame does not name keep their index. Frame
    // entries with an index of kLedCount or above are skipped, and a later entry for the same LED
    // overwrites an earlier one.
    for (int led = 0; led < kLedCount; ++led) Put(image, led, kBlack);
    for (size_t k = 0; k < frame.size() / 4; ++k) {
        const uint8_t* e = frame.data() + k * 4;
        if (e[0] >= kLedCount) continue;
        Put(image, e[0], MakeColour(e[1], e[2], e[3]));
    }
    return image;
}

}  // namespace brevant::sim
