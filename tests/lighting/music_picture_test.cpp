// The music visualizer's arithmetic: the transform against a direct DFT, the patterns, the
// composition with the level meter, and the spectrum of silence and of a tone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lighting/music_picture.h"
#include "lighting/real_fft.h"

namespace brevant {
namespace {

TEST(RealFft512, MatchesADirectTransformInThePackedLayout) {
    FftBuffer in{};
    for (int i = 0; i < kFftSize; ++i) {
        in[i] = static_cast<float>(std::sin(0.37 * i) + 0.5 * std::cos(1.9 * i + 0.3) +
                                   0.25 * ((i * 7919) % 13 - 6) / 6.0);
    }
    FftBuffer out{};
    RealFft512 fft;
    fft.Transform(in, out);
    const auto bin = [&](int k) {
        double re = 0, im = 0;
        for (int n = 0; n < kFftSize; ++n) {
            const double a = -2.0 * M_PI * k * n / kFftSize;
            re += in[n] * std::cos(a);
            im += in[n] * std::sin(a);
        }
        return std::pair(re / kFftSize, im / kFftSize);
    };
    EXPECT_NEAR(out[0], bin(0).first, 1e-4);
    EXPECT_NEAR(out[1], bin(kFftSize / 2).first, 1e-4);
    for (int k = 1; k < kFftSize / 2; ++k) {
        const auto [re, im] = bin(k);
        ASSERT_NEAR(out[2 * k], re, 1e-4) << k;
        // The sign of the imaginary part follows the forward transform; only magnitudes are used.
        ASSERT_NEAR(std::abs(out[2 * k + 1]), std::abs(im), 1e-4) << k;
    }
}

TEST(MusicPicture, HsvAndPatternsFollowTheIntegerArithmetic) {
    EXPECT_EQ(HsvColour(0, 255, 255), 0x0000FFu);    // red
    EXPECT_EQ(HsvColour(120, 255, 255), 0x00FF00u);  // green
    EXPECT_EQ(HsvColour(360 + 240, 255, 255), 0xFF0000u);
    EXPECT_EQ(HsvColour(77, 0, 90), 0x5A5A5Au);  // no saturation: grey

    MusicPicture picture{};
    PaintMusicPattern(1, 50, 0, picture);  // white at half brightness: 255 x 127 / 256
    EXPECT_EQ(PixelAt(picture, 10, 10), 0x7E7E7Eu);
    PaintMusicPattern(2, 100, 0, picture);  // full brightness is 255 / 256 of each channel
    EXPECT_EQ(PixelAt(picture, 0, 0), 0x0000FEu);

    // Pattern 9: green at the bottom, yellow in the middle, red at the top of rows 1 to 63.
    PaintMusicPattern(9, 100, 0, picture);
    const struct {
        int first_row, last_row;
        uint32_t colour;
    } bands[] = {{43, 63, 0x00FE00}, {22, 42, 0x00FEFE}, {1, 21, 0x0000FE}};
    for (const auto& band : bands) {
        for (int y = band.first_row; y <= band.last_row; ++y) {
            ASSERT_EQ(PixelAt(picture, 100, y), band.colour) << "row " << y;
        }
    }
    // Its top row: the first colour in the middle, the last at both ends.
    EXPECT_EQ(PixelAt(picture, 128, 0), 0x00FE00u);
    EXPECT_EQ(PixelAt(picture, 0, 0), 0x0000FEu);
    EXPECT_EQ(PixelAt(picture, 255, 0), 0x0000FEu);

    // The hue patterns move with the hue; an unknown code is black.
    MusicPicture later{};
    PaintMusicPattern(16, 100, 0, picture);
    PaintMusicPattern(16, 100, 45, later);
    EXPECT_NE(picture, later);
    // The angle patterns: the hue of the pixel's angle around (128, 32), turned by the hue.
    PaintMusicPattern(17, 100, 30.5f, picture);
    for (const auto& [x, y] : {std::pair{0, 32}, std::pair{128, 0}, std::pair{200, 50}}) {
        const int degrees =
            static_cast<int>(std::atan2(y - 32.0, x - 128.0) * 57.295827908797776 + 180) % 360;
        EXPECT_EQ(PixelAt(picture, x, y), HsvColour(static_cast<int>(degrees + 30.5f), 255, 255))
            << x << "," << y;
    }
    PaintMusicPattern(19, 100, 240, picture);
    EXPECT_EQ(PixelAt(picture, 3, 3), HsvColour(240, 255, 255));
    PaintMusicPattern(42, 100, 0, picture);
    EXPECT_EQ(PixelAt(picture, 3, 3), 0u);
}

TEST(MusicPicture, BarsLightTheirRowsAndTheMeterGrowsFromTheMiddle) {
    MusicPicture fg{}, bg{}, out{};
    fg.fill(0xFFFFFF);
    bg.fill(0x000000);
    std::array<float, kMusicColumns> heights{};
    heights[10] = 1.0f;
    heights[20] = 0.5f;
    ComposeMusicPicture(fg, bg, heights, out);
    for (int y = 1; y < kMusicRows; ++y) ASSERT_EQ(PixelAt(out, 10, y), 0xFFFFFFu) << y;
    EXPECT_EQ(PixelAt(out, 20, 32), 0u);  // (64 - 32) / 64 is not below 0.5
    EXPECT_EQ(PixelAt(out, 20, 33), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(out, 30, 63), 0u);

    // The meter: heights[5] - 0.05 against the distance from the middle.
    heights[5] = 0.055f;  // L = 0.005, below 1 / 128: only the two middle columns
    ComposeMusicPicture(fg, bg, heights, out);
    int lit = 0;
    for (int x = 0; x < kMusicColumns; ++x) lit += PixelAt(out, x, 0) != 0;
    EXPECT_EQ(lit, 2);
    EXPECT_NE(PixelAt(out, 127, 0), 0u);
    EXPECT_NE(PixelAt(out, 128, 0), 0u);
    heights[5] = 1.05f;  // L = 1.0 > 127 / 128: both ends
    ComposeMusicPicture(fg, bg, heights, out);
    EXPECT_NE(PixelAt(out, 0, 0), 0u);
    EXPECT_NE(PixelAt(out, 255, 0), 0u);
}

TEST(MusicSpectrum, SilenceFallsToNothingAndAToneRaisesItsColumns) {
    MusicSpectrum spectrum;
    // A loud tone: the bars rise where its frequency lies.
    std::vector<float> tone(4 * 256);
    for (size_t g = 0; g < 256; ++g) {
        const float s = 0.2f * static_cast<float>(std::sin(2 * M_PI * 24 * g / 256.0));
        for (int k = 0; k < 4; ++k) tone[4 * g + k] = s;
    }
    spectrum.Frame(tone);
    float peak = 0;
    int peak_at = 0;
    for (int i = 0; i < kMusicColumns; ++i) {
        if (spectrum.heights()[i] > peak) {
            peak = spectrum.heights()[i];
            peak_at = i;
        }
    }
    EXPECT_GT(peak, 0.1f);
    // 24 periods in the 256 samples, each stored twice, is bin 24 of the transform: columns 96
    // to 99, spread by the smoothing.
    EXPECT_NEAR(peak_at, 97, 10);

    // Then silence: the window is cleared and the spectrum decays to nothing.
    spectrum.ClearSamples();
    for (int frame = 0; frame < 200; ++frame) spectrum.Frame({});
    for (float h : spectrum.heights()) ASSERT_LT(h, 1e-6f);
}

}  // namespace
}  // namespace brevant
