// Sound to keyboard: a tone starts on a null output of a sound server of the benchmark's own,
// and the time is taken until the first music frame that shows it has reached the simulated
// keyboard whole. The capture, the render thread and a worker-like loop (one frame every 30 ms
// cycle, as the keyboard window's worker sends them) run as in the program. Several trials,
// each from a dark keyboard. Nothing is asserted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/pulse_server.h"
#include "device/hid_device_manager.h"
#include "files/keyboard_layout.h"
#include "lighting/custom_light_stream.h"
#include "lighting/music_frames.h"
#include "lighting/music_renderer.h"
#include "platform/pulse_capture.h"
#include "protocol/light_index.h"
#include "sim/simulated_keyboard.h"

using namespace brevant;
using Steady = std::chrono::steady_clock;

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
        .count();
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::ScopedPulseServer server;
    if (!server.started()) {
        std::printf("no sound server for the benchmark: %s\n", server.why_not().c_str());
        return 0;
    }
    PulseCapture capture(server.address());
    capture.Start();
    MusicRenderer renderer;
    renderer.set_source(&capture);
    renderer.set_settings({.gain = 300, .foreground = 1, .background = 0, .brightness = 100});
    renderer.set_shown(true);
    renderer.Start();
    // An idle null output renders in blocks of up to two seconds until the capture's request
    // for 10 ms packets takes hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));

    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport{keyboard};
    HidDeviceManager manager{transport};
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    const DeviceTarget target{&manager, 0, 15, nullptr};
    const KeyboardLayout layout = LoadKeyboardLayout(std::string(BREVANT_DATA_DIR) + "/KeyboardLayout.xml");
    const LightIndexMap map = LightIndexMap::FromLayout(layout);

    std::atomic<bool> running{true};
    std::atomic<int64_t> last_lit_ns{0};  // when a frame with a lit key last reached the keyboard
    std::thread worker([&] {
        std::vector<MusicKeyColour> colours;
        std::vector<FrameKey> keys = MusicFrameKeys(layout);
        ColourFrame frame{};
        while (running) {
            auto sent = SendMusicFrame(target, renderer.ReadyPicture(), colours, keys, map, frame);
            if (sent && *sent == MusicFrameOutcome::kSent) last_lit_ns = NowNs();
            std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerCycleMs));
        }
    });

    std::vector<double> latencies;
    for (int trial = 0; trial < 8; ++trial) {
        // Dark for half a second before the tone.
        while (NowNs() - last_lit_ns.load() < 500'000'000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        test::ScopedTone tone(server.address(), "brevant_test", 1000 + 250 * trial, 0.3);
        const int64_t limit = NowNs() + 5'000'000'000;
        while (NowNs() < limit && (tone.started_ns() == 0 || last_lit_ns < tone.started_ns())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (tone.started_ns() == 0 || last_lit_ns < tone.started_ns()) {
            std::printf("trial %d: the tone never reached the keyboard\n", trial + 1);
            continue;
        }
        const double ms = (last_lit_ns - tone.started_ns()) / 1e6;
        latencies.push_back(ms);
        std::printf("trial %d (%4d Hz): %6.1f ms\n", trial + 1, 1000 + 250 * trial, ms);
    }
    running = false;
    worker.join();
    renderer.Stop();
    capture.Stop();
    if (latencies.empty()) return 0;
    std::sort(latencies.begin(), latencies.end());
    std::printf("sound to keyboard: median %.1f ms, worst %.1f ms over %zu trials (tone written "
                "with 20 ms of playback buffer; frames every %d ms cycle plus their transfer)\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size(),
                kWorkerCycleMs);
    return 0;
}
