// The music visualizer's picture: a coarse spectrum of the sound played, drawn as bars of a
// foreground pattern over a background pattern, 256 columns by 64 rows, with a level meter in
// the top row. Everything here is arithmetic on buffers allocated once; the capture of the sound
// and the render thread live elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lighting/real_fft.h"

namespace brevant {

inline constexpr int kMusicColumns = 256;
inline constexpr int kMusicRows = 64;
inline constexpr int kMusicPatterns = 21;  // codes 0 to 20
inline constexpr int kDefaultMusicGain = 270;
inline constexpr int kMusicDecayPercent = 80;
inline constexpr int kMusicSmoothing = 8;
inline constexpr float kMusicHueStep = 5.0f;  // degrees per frame

// 0x00BBGGRR per pixel, row by row from the top.
using MusicPicture = std::array<uint32_t, kMusicColumns * kMusicRows>;

inline uint32_t& PixelAt(MusicPicture& picture, int column, int row) {
    return picture[static_cast<size_t>(row) * kMusicColumns + column];
}
inline uint32_t PixelAt(const MusicPicture& picture, int column, int row) {
    return picture[static_cast<size_t>(row) * kMusicColumns + column];
}

// HSV to 0x00BBGGRR by integer arithmetic: hue in degrees (taken modulo 360), saturation and
// value 0 to 255.
uint32_t HsvColour(int hue, int saturation, int value);

// Paints a whole picture with pattern `code` (0 to 20; others paint black) at brightness
// percent (channels times int(b x 2.55) / 256) and the current hue in degrees.
void PaintMusicPattern(int code, int brightness, float hue, MusicPicture& picture);

// The foreground where a column's bar reaches (row y lit when (64 - y) / 64 < height), the
// background elsewhere; row 0 is the level meter of heights[5] - 0.05, growing from the middle
// columns to both ends.
void ComposeMusicPicture(const MusicPicture& foreground, const MusicPicture& background,
                         std::span<const float, kMusicColumns> heights, MusicPicture& out);

// The spectrum side of the visualizer: the sample window the captured sound is pushed into, and
// one frame's spectrum and bar heights.
class MusicSpectrum {
  public:
    MusicSpectrum();

    void set_gain(int gain) { gain_ = gain; }
    int gain() const { return gain_; }

    // Captured frames of four floats each (two stereo frames' worth of interleaved channels as
    // the capture delivers them are averaged four values at a time): every group of four values
    // becomes one sample, (sum x 0.25) x 2 x gain, pushed into the sample window.
    void PushSamples(std::span<const float> data);
    // Decays the spectrum, transforms the sample window and raises the spectrum to what it
    // shows, smooths it; the heights follow. Call Decay first, then push, then Compute, per
    // frame (Frame does the three).
    void Decay();
    void Compute();
    void Frame(std::span<const float> data);
    // Silence from now on: the sample window is cleared.
    void ClearSamples();

    std::span<const float, kMusicColumns> heights() const { return heights_; }

  private:
    RealFft512 fft_;
    FftBuffer window_{};  // 256 samples, each stored twice
    FftBuffer work_{};
    FftBuffer transformed_{};
    std::array<float, kMusicColumns> hann_{};
    std::array<float, kMusicColumns> weights_{};
    std::array<float, kMusicColumns> spectrum_{};
    std::array<float, kMusicColumns> heights_{};
    int gain_ = kDefaultMusicGain;
};

}  // namespace brevant
