// The music visualizer's render frame: the spectrum of one frame of captured sound (decay, the
// samples pushed, the transform, smoothing), the background and foreground patterns painted and
// the picture composed. Prints the CPU time per frame and its share of one core at 66 frames a
// second (one frame every 15 ms), for every foreground pattern over a plain and a hue
// background. Nothing is asserted.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "lighting/music_picture.h"

using namespace brevant;

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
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
    return 0;
}
