// The music visualizer's render frame: the spectrum of one frame of captured sound (decay, the
// samples pushed, the transform, smoothing), the background and foreground patterns painted and
// the picture composed. Prints the CPU time per frame and its share of one core at 66 frames a
// second (one frame every 15 ms), for every foreground pattern over a plain and a hue
// background; then the 512-point real transform through FFTW against a plain radix-2 transform
// written out here (256 complex points with bit reversal, then the real-input split), on the
// same input, as a ratio. Nothing is asserted.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "lighting/music_picture.h"
#include "lighting/real_fft.h"

using namespace brevant;

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The other candidate for the transform: radix 2 on 256 complex points (even samples real,
// odd samples imaginary) with bit reversal, then the split into the 512-point real spectrum,
// in the same packed layout and scaling. Twiddles computed once.
class Radix2RealFft {
  public:
    Radix2RealFft() {
        for (int k = 0; k < kHalf; ++k) {
            half_twiddle_[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / kHalf));
            split_twiddle_[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / kFftSize));
        }
        for (int i = 0; i < kHalf; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
            reversed_[i] = r;
        }
    }

    void Transform(const FftBuffer& in, FftBuffer& out) {
        for (int i = 0; i < kHalf; ++i) {
            z_[reversed_[i]] = {in[2 * i], in[2 * i + 1]};
        }
        for (int size = 2; size <= kHalf; size *= 2) {
            const int step = kHalf / size;
            for (int start = 0; start < kHalf; start += size) {
                for (int k = 0; k < size / 2; ++k) {
                    const std::complex<float> t = half_twiddle_[k * step] * z_[start + k + size / 2];
                    z_[start + k + size / 2] = z_[start + k] - t;
                    z_[start + k] += t;
                }
            }
        }
        constexpr float kScale = 1.0f / kFftSize;
        out[0] = (z_[0].real() + z_[0].imag()) * kScale;
        out[1] = (z_[0].real() - z_[0].imag()) * kScale;
        for (int k = 1; k < kHalf; ++k) {
            const std::complex<float> a = z_[k];
            const std::complex<float> b = std::conj(z_[kHalf - k]);
            const std::complex<float> even = (a + b) * 0.5f;
            const std::complex<float> odd = (a - b) * std::complex<float>(0.0f, -0.5f);
            const std::complex<float> x = even + split_twiddle_[k] * odd;
            out[2 * k] = x.real() * kScale;
            out[2 * k + 1] = x.imag() * kScale;
        }
    }

  private:
    static constexpr int kHalf = kFftSize / 2;
    std::array<std::complex<float>, kHalf> z_{};
    std::array<std::complex<float>, kHalf> half_twiddle_{};
    std::array<std::complex<float>, kHalf> split_twiddle_{};
    std::array<int, kHalf> reversed_{};
};

// CPU seconds per transform of `transform` over the inputs, several rounds, the best round.
template <class F>
double SecondsPerTransform(const std::vector<FftBuffer>& inputs, F&& transform) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double before = ThreadCpuSeconds();
        for (int repeat = 0; repeat < 200; ++repeat) {
            for (const FftBuffer& in : inputs) transform(in);
        }
        best = std::min(best, (ThreadCpuSeconds() - before) / (200.0 * inputs.size()));
    }
    return best;
}

void CompareTransforms() {
    std::vector<FftBuffer> inputs(64);
    uint32_t seed = 12345;
    for (FftBuffer& in : inputs) {
        for (float& v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f * 2000.0f - 1000.0f;
        }
    }
    RealFft512 fftw;
    Radix2RealFft radix2;
    FftBuffer a{}, b{};
    float worst = 0, largest = 0;
    for (const FftBuffer& in : inputs) {
        fftw.Transform(in, a);
        radix2.Transform(in, b);
        for (int i = 0; i < kFftSize; ++i) {
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            largest = std::max(largest, std::fabs(a[i]));
        }
    }
    float sink = 0;
    const double fftwSeconds = SecondsPerTransform(inputs, [&](const FftBuffer& in) {
        fftw.Transform(in, a);
        sink += a[7];
    });
    const double radix2Seconds = SecondsPerTransform(inputs, [&](const FftBuffer& in) {
        radix2.Transform(in, b);
        sink += b[7];
    });
    std::printf("\n512-point real transform, same %zu inputs (largest value %.1f, largest "
                "difference %.2g)\n",
                inputs.size(), largest, worst);
    std::printf("  FFTW r2c:       %8.3f us\n", fftwSeconds * 1e6);
    std::printf("  radix 2 + split: %7.3f us\n", radix2Seconds * 1e6);
    std::printf("  radix 2 / FFTW:  %7.2f%s\n", radix2Seconds / fftwSeconds,
                sink == 12345.0f ? " " : "");
}

}  // namespace

int main() {
    // 10 ms of 48 kHz stereo: 960 floats per frame, a chord with some noise.
    std::vector<float> sound(960);
    MusicSpectrum spectrum;
    MusicPicture fg{}, bg{}, out{};
    constexpr int kFrames = 3000;
    constexpr double kFramesPerSecond = 66.0;
    std::printf("%-28s %10s %12s %14s\n", "foreground over background", "frames", "us/frame",
                "core at 66/s");
    double worst = 0;
    for (int background : {0, 17}) {
        for (int pattern = 0; pattern < kMusicPatterns; ++pattern) {
            float hue = 0;
            uint64_t checksum = 0;
            const double before = ThreadCpuSeconds();
            for (int frame = 0; frame < kFrames; ++frame) {
                for (size_t i = 0; i < sound.size(); ++i) {
                    const double t = (frame * 960.0 + i) / 96000.0;
                    sound[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) +
                                                  0.2 * std::sin(2 * M_PI * 660 * t));
                }
                spectrum.Frame(sound);
                PaintMusicPattern(background, 60, hue, bg);
                PaintMusicPattern(pattern, 100, hue, fg);
                ComposeMusicPicture(fg, bg, spectrum.heights(), out);
                checksum += out[static_cast<size_t>(frame) % out.size()];
                hue += kMusicHueStep;
                if (hue >= 360) hue = 0;
            }
            // The sound synthesis above is part of the measured time; it stands in for the copy
            // out of the capture buffer.
            const double cpu = ThreadCpuSeconds() - before;
            const double perFrame = cpu / kFrames;
            const double share = perFrame * kFramesPerSecond * 100.0;
            worst = std::max(worst, share);
            char name[40];
            std::snprintf(name, sizeof(name), "%d over %d", pattern, background);
            std::printf("%-28s %10d %12.1f %13.2f%%%s\n", name, kFrames, perFrame * 1e6, share,
                        checksum == 0 ? "" : "");
        }
    }
    std::printf("worst: %.2f%% of one core at 66 frames/s\n", worst);
    CompareTransforms();
    return 0;
}
