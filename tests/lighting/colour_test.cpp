/*
 * Checks the colour arithmetic: the hue wheel, scaling a colour by a level, and mixing two
 * colours. In these values the low byte is red.
 */
#include <gtest/gtest.h>

#include "lighting/colour.h"

namespace brevant {
namespace {

TEST(Colour, HueWheelScaleAndMix) {
    const struct {
        int hue;
        uint32_t colour;
    } wheel[] = {
        {0, 0x0000FF},    {256, 0x00FFFF},  {512, 0x00FF00},  {768, 0xFFFF00}, {1024, 0xFF0000},
        {1280, 0xFF00FF}, {1536, 0x0000FF}, {-256, 0xFF00FF}, {128, 0x0080FF},  // halfway from red
                                                                                // to yellow
    };
    for (const auto& w : wheel) {
        SCOPED_TRACE(w.hue);
        // Each 256 steps of hue reach the next corner of the wheel; 1536 wraps back to 0, and -256
        // lands on the same colour as 1280.
        EXPECT_EQ(HueColour(w.hue), w.colour);
    }
    // Each channel is scaled by level/256: 0x32→0x19, 0x64→0x32, 0xC8→0x64; levels above 256 act
    // as 256 and below 0 as 0.
    EXPECT_EQ(ScaleColour(0x3264C8, 128), 0x193264u);
    EXPECT_EQ(ScaleColour(0xFFFFFF, 256), 0xFFFFFFu);
    EXPECT_EQ(ScaleColour(0xFFFFFF, 999), 0xFFFFFFu);
    EXPECT_EQ(ScaleColour(0xFFFFFF, -1), 0u);
    EXPECT_EQ(MixColour(0x000000, 0xFFFFFF, 0), 0u);
    EXPECT_EQ(MixColour(0x000000, 0xFFFFFF, 256), 0xFFFFFFu);
    // The channels come out as 0x80 and 0x7F rather than equal, so this value pins down the
    // rounding of a half mix.
    EXPECT_EQ(MixColour(0xFF0000, 0x0000FF, 128), 0x80007Fu);  // blue to red, half way
}

}  // namespace
}  // namespace brevant
