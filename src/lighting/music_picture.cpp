/*
 * Paints the music patterns, composes the visualizer picture and turns captured samples into bar
 * heights. PaintMusicPattern fills a whole picture from a pattern code, using per-pixel gradient
 * indexes and angles that Tables computes on first use. ComposeMusicPicture then picks foreground
 * or background per pixel by the column's height. MusicSpectrum keeps a sample window that
 * PushSamples shifts, a spectrum that Decay lowers and Compute raises from a transform of the
 * window and then smooths, and heights copied from it; Frame runs the three in that order.
 */
#include "lighting/music_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brevant {
namespace {

constexpr float kPi = 3.14159265358979f;

// Red goes in the low byte, green in the next and blue in the third, the 0x00BBGGRR layout of
// MusicPicture; each channel is masked, so a value above 255 wraps rather than saturates.
uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
           static_cast<uint32_t>(b & 0xFF) << 16;
}

// Each channel times c / 256.
uint32_t Scale(uint32_t colour, int c) {
    // With c = 127 (brightness 50), a channel of 255 becomes 255 x 127 / 256 = 126; c = 0 gives
    // black.
    const int r = static_cast<int>(colour & 0xFF) * c / 256;
    const int g = static_cast<int>((colour >> 8) & 0xFF) * c / 256;
    const int b = static_cast<int>((colour >> 16) & 0xFF) * c / 256;
    return Rgb(r, g, b);
}

constexpr uint32_t kPlainColours[9] = {0x000000, 0xFFFFFF, 0x0000FF, 0x0040FF, 0x00FFFF,
                                       0x00FF00, 0xFFFF00, 0xFF0000, 0xFF0040};

struct Gradient {
    int count;
    uint32_t colours[6];
};
constexpr Gradient kGradients[6] = {
    {3, {0x00FF00, 0x00FFFF, 0x0000FF}},
    {3, {0x00FF00, 0xFFFFFF, 0x0000FF}},
    {3, {0xFF0000, 0xFFFF00, 0xFFFFFF}},
    {3, {0x0000FF, 0xFFFFFF, 0xFF0000}},
    {6, {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF}},
    {6, {0xFF00FF, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF}},
};

// The moving rainbow wave at column x.
uint32_t WaveColour(int x, float hue, int c) {
    // int(x x 1.4117647 - h) mod 360, keeping the sign of the dividend.
    const int step = static_cast<int>(static_cast<float>(x) * 1.4117647f - hue) % 360;
    // The step may be negative, giving a negative angle t; each channel is a sine of t with its
    // own offset, mapped from -1..1 to 0..254 and scaled by c / 256. For x = 0 and hue 0, t is 0
    // and red is 126 at c = 255.
    const float t = static_cast<float>(step) / 360.0f * 2.0f * 3.14f;
    const int r = c * static_cast<int>((std::sin(t) + 1.0f) * 127.0f) / 256;
    const int g = c * static_cast<int>((std::sin(t - 2.0933335f) + 1.0f) * 127.0f) / 256;
    const int b = c * static_cast<int>((std::sin(t + 2.0933335f) + 1.0f) * 127.0f) / 256;
    return Rgb(r, g, b);
}

// Colour index of a gradient of K colours at (x, y), single-precision and truncated.
int GradientIndexOf(int count, int x, int y) {
    const float k = static_cast<float>(count);
    int index;
    // Rows below the top fade by row: for 3 colours, y = 10 gives int(3 - 0.476) = 2 and y = 40
    // gives 1. The top row follows the column, falling to 0 at x = 127 and rising again from x =
    // 128; x = 0 gives 3 clipped to 2, x = 64 gives 1 and x = 200 gives int(1.69) = 1.
    if (y >= 1) {
        index = static_cast<int>(k - k / 63.0f * static_cast<float>(y));
    } else if (x <= 127) {
        index = std::min(count - 1, static_cast<int>(k - k / 128.0f * static_cast<float>(x)));
    } else {
        index = static_cast<int>(static_cast<float>(x - 128) * k / 128.0f);
    }
    return std::clamp(index, 0, count - 1);
}

// What depends only on the pixel, computed once: the gradient colour index for 3 and for 6
// colours, and the angle patterns' degrees around (128, 32) and (128, 64).
struct PixelTables {
    std::array<uint8_t, kMusicColumns * kMusicRows> gradient3{};
    std::array<uint8_t, kMusicColumns * kMusicRows> gradient6{};
    std::array<int16_t, kMusicColumns * kMusicRows> angle32{};
    std::array<int16_t, kMusicColumns * kMusicRows> angle64{};
};

int GradientIndexOf(int count, int x, int y);

// A function-local static, built on the first call and only read afterwards, so the per-pixel
// atan2 work runs once rather than per frame.
const PixelTables& Tables() {
    static const PixelTables tables = [] {
        PixelTables t;
        for (int y = 0; y < kMusicRows; ++y) {
            for (int x = 0; x < kMusicColumns; ++x) {
                const size_t i = static_cast<size_t>(y) * kMusicColumns + x;
                t.gradient3[i] = static_cast<uint8_t>(GradientIndexOf(3, x, y));
                t.gradient6[i] = static_cast<uint8_t>(GradientIndexOf(6, x, y));
                for (const int y0 : {32, 64}) {
                    const double angle =
                        std::atan2(static_cast<double>(y - y0), static_cast<double>(x - 128));
                    // atan2 gives -180 to 180 degrees; adding 180 and taking the remainder lands
                    // in 0 to 359, so around (128, 32) a pixel on row 32 left of column 128 gets 0
                    // and one right of it gets 180.
                    const auto degrees = static_cast<int16_t>(
                        static_cast<int>(angle * 57.295827908797776 + 180) % 360);
                    (y0 == 32 ? t.angle32 : t.angle64)[i] = degrees;
                }
            }
        }
        return t;
    }();
    return tables;
}

}  // namespace

uint32_t HsvColour(int hue, int s, int v) {
    hue %= 360;
    if (hue < 0) hue += 360;
    if (s == 0) return Rgb(v, v, v);
    // f picks the 60-degree sector, p is the lowest channel, and fall and rise move within the
    // sector, with 15360 = 60 x 256 scaling hue fraction and saturation together. Hue 90, s = v =
    // 255: f = 1, p = 0, fall = 255 x 7710 / 15360 = 127, giving red 127, green 255, blue 0.
    const int f = hue / 60;
    const int p = (256 - s) * v >> 8;
    const int fall = v * (s * (60 * f - hue) + 15360) / 15360;
    const int rise = v * (s * (hue - 60 * f - 60) + 15360) / 15360;
    switch (f) {
        case 0:
            return Rgb(v, rise, p);
        case 1:
            return Rgb(fall, v, p);
        case 2:
            return Rgb(p, v, rise);
        case 3:
            return Rgb(p, fall, v);
        case 4:
            return Rgb(rise, p, v);
        default:
            return Rgb(v, p, fall);
    }
}

void PaintMusicPattern(int code, int brightness, float hue, MusicPicture& picture) {
    const int c = static_cast<int>(static_cast<float>(brightness) * 2.55f);
    if (code >= 0 && code <= 8) {
        picture.fill(Scale(kPlainColours[code], c));
        return;
    }
    if (code >= 9 && code <= 14) {
        const Gradient& g = kGradients[code - 9];
        uint32_t scaled[6];
        for (int k = 0; k < g.count; ++k) scaled[k] = Scale(g.colours[k], c);
        const auto& index = g.count == 3 ? Tables().gradient3 : Tables().gradient6;
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = scaled[index[i]];
        return;
    }
    // The hue patterns take their colours from a table of the 360 hues at this brightness.
    const int shift = static_cast<int>(hue);
    const auto hues = [c] {
        std::array<uint32_t, 360> table{};
        for (int h = 0; h < 360; ++h) table[h] = HsvColour(h, 255, c);
        return table;
    };
    // Maps any int, negative included, into 0..359: -5 becomes 355.
    const auto wrap = [](int h) { return ((h % 360) + 360) % 360; };
    switch (code) {
        case 15:
            for (int x = 0; x < kMusicColumns; ++x) {
                const uint32_t colour = WaveColour(x, hue, c);
                for (int y = 0; y < kMusicRows; ++y) PixelAt(picture, x, y) = colour;
            }
            return;
        case 16: {
            const auto table = hues();
            for (int x = 0; x < kMusicColumns; ++x) {
                // Hue falls as x grows and moves with the shift; x = 0 at shift 0 reads hue 256.
                const uint32_t colour = table[wrap(256 - x + shift)];
                for (int y = 0; y < kMusicRows; ++y) PixelAt(picture, x, y) = colour;
            }
            return;
        }
        case 17:
        case 18: {
            const auto table = hues();
            // Each pixel's stored angle plus the shift picks its hue, so the colours turn around
            // the centre as the hue advances between frames.
            const auto& degrees = code == 17 ? Tables().angle32 : Tables().angle64;
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = table[wrap(degrees[i] + shift)];
            return;
        }
        case 19:
            picture.fill(HsvColour(static_cast<int>(hue), 255, c));
            return;
        case 20:
            picture.fill(WaveColour(1, hue, c));
            return;
        default:
            picture.fill(0);
            return;
    }
}

void ComposeMusicPicture(const MusicPicture& foreground, const MusicPicture& background,
                         std::span<const float, kMusicColumns> heights, MusicPicture& out) {
    // Row y shows foreground where (64 - y) / 64 < heights[x]: the bottom row y = 63 lights once a
    // height passes 1/64; row 0 is rewritten by the meter below.
    for (int y = 0; y < kMusicRows; ++y) {
        const float level = static_cast<float>(64 - y) / 64.0f;
        for (int x = 0; x < kMusicColumns; ++x) {
            PixelAt(out, x, y) =
                level < heights[x] ? PixelAt(foreground, x, y) : PixelAt(background, x, y);
        }
    }
    // reach is 0 at columns 127 and 128 and 127/128 at both edges; heights[5] = 0.55 gives meter
    // 0.5, lighting columns 64 to 191.
    const float meter = heights[5] - 0.05f;
    for (int x = 0; x < kMusicColumns; ++x) {
        const float reach =
            x < 128 ? static_cast<float>(127 - x) / 128.0f : static_cast<float>(x - 128) / 128.0f;
        PixelAt(out, x, 0) = meter > reach ? PixelAt(foreground, x, 0) : PixelAt(background, x, 0);
    }
}

MusicSpectrum::MusicSpectrum() {
    for (int i = 0; i < kMusicColumns; ++i) {
        // hann_ is 0 at i = 0 and 1 at i = 128; weights_ rises linearly from 0.04 at i = 0 to
        // about 0.538 at i = 255.
        const float x = 2.0f * kPi * static_cast<float>(i) / 256.0f;
        hann_[i] = (1.0f - std::cos(x)) / 2.0f;
        weights_[i] = 0.04f + 0.5f * static_cast<float>(i) / 256.0f;
    }
}

void MusicSpectrum::ClearSamples() {
    window_.fill(0.0f);
}

void MusicSpectrum::PushSamples(std::span<const float> data) {
    // Rounds up, so a trailing group of fewer than four values still yields a sample, still
    // multiplied by 0.25. Four values of 0.1 at gain 270 give 0.4 x 0.25 x 2 x 270 = 54.
    const size_t groups = (data.size() + 3) / 4;
    for (size_t g = 0; g < groups; ++g) {
        float sum = 0.0f;
        for (size_t k = 0; k < 4 && 4 * g + k < data.size(); ++k) sum += data[4 * g + k];
        const float sample = sum * 0.25f * 2.0f * static_cast<float>(gain_);
        // The window moves left by one pair; the new sample fills the last pair.
        std::copy(window_.begin() + 2, window_.end(), window_.begin());
        window_[kFftSize - 2] = sample;
        window_[kFftSize - 1] = sample;
    }
}

void MusicSpectrum::Decay() {
    for (float& v : spectrum_) v *= static_cast<float>(kMusicDecayPercent) / 100.0f;
}

void MusicSpectrum::Compute() {
    work_ = window_;
    for (int i = 0; i < kMusicColumns; ++i) work_[i] *= hann_[i];
    fft_.Transform(work_, transformed_);
    FftBuffer& x = transformed_;
    x[0] = x[2];
    for (int i = 0; i < kMusicColumns; ++i) x[i] *= weights_[i];
    // Each of 64 value pairs gives a magnitude m, compressed to at most 1; m = 1 gives about 0.92.
    // The spectrum keeps the higher of its decayed value and v, so bars jump up and fall back by
    // the decay; a negative or NaN value is reset to 0, and each value fills four adjacent
    // columns.
    for (int j = 0; j < 64; ++j) {
        const float m = std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]);
        float v = std::min(1.0f, 0.5f * std::log10(1.1f * m) + 0.9f * m);
        float& s = spectrum_[4 * j];
        s = std::max(s, v);
        if (s < 0.0f || std::isnan(s)) s = 0.0f;
        spectrum_[4 * j + 1] = spectrum_[4 * j + 2] = spectrum_[4 * j + 3] = s;
    }
    // A moving average of half-width n, in place: values already replaced are used by the later
    // ones.
    constexpr int n = kMusicSmoothing;
    auto& sp = spectrum_;
    // Edge columns average only the columns that exist, i + n + 1 of them: column 0 over 0..8,
    // column 255 over 247..255.
    for (int i = 0; i < n; ++i) {
        float head = 0.0f;
        for (int k = 0; k <= i + n; ++k) head += sp[k];
        sp[i] = head / static_cast<float>(i + n + 1);
        float tail = 0.0f;
        for (int k = 255 - i - n; k <= 255; ++k) tail += sp[k];
        sp[255 - i] = tail / static_cast<float>(i + n + 1);
    }
    // With n = 8, column 8 averages columns 0 to 16, of which 0 to 7 already hold smoothed values.
    for (int i = n; i <= 255 - n - 1; ++i) {
        float sum = 0.0f;
        for (int k = i - n; k <= i + n; ++k) sum += sp[k];
        sp[i] = sum / static_cast<float>(2 * n + 1);
    }
    heights_ = spectrum_;
}

void MusicSpectrum::Frame(std::span<const float> data) {
    // Decay comes before the push and the transform, so a peak found in this frame is held at full
    // height instead of being decayed at once.
    Decay();
    PushSamples(data);
    Compute();
}

}  // namespace brevant
