// Custom light streaming on the simulated keyboard.
// 1. Frame period: a worker-like loop (one animation step, SendCustomLightFrame, the worker's
//    30 ms pause) against the period the protocol's own sleeps allow (ratio 1.00 is perfect;
//    the excess is sleep overshoot plus the cost of the transfers).
// 2. The same period through the keyboard window itself: its worker thread and the custom light
//    tab's idle job, with the window's pause (built with the windows only).
// 3. CPU time of one animation step plus one frame build for the full-size keyboard.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "files/keyboard_layout.h"
#include "lighting/custom_light.h"
#include "protocol/colour_frame.h"
#include "protocol/light_index.h"
#include "sim/simulated_keyboard.h"

#ifdef BREVANT_BENCH_WINDOW
#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>

#include "app/keyboard_session.h"
#include "bench_window.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_dlg.h"
#endif

using namespace brevant;

namespace {

constexpr int kWorkerIntervalMs = 30;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Every key of the layout on one of the ten effects, colourful every other key.
CustomLightState MixedLight(const KeyboardLayout& layout) {
    CustomLightState state(layout);
    std::vector<CustomRgbRecord> entries;
    const auto& effects = OfferedKeyEffects();
    for (size_t i = 0; i < layout.keys.size(); ++i) {
        entries.push_back({0, 1, layout.keys[i].code, static_cast<int>(0x3366CC + i * 0x010203),
                           static_cast<int>(effects[i % effects.size()]), int(i % 2), 0});
    }
    state.Load(entries, 12);
    return state;
}

#ifdef BREVANT_BENCH_WINDOW
// The keyboard window on the simulated keyboard, showing a custom light of every effect on its
// custom light tab for `seconds`; prints the frame period against what the protocol's sleeps and
// one worker cycle allow.
int WindowFramePeriod(int argc, char** argv, const KeyboardLayout& layout, double seconds) {
    setenv("QT_QPA_PLATFORM", BREVANT_BENCH_PLATFORM, 0);
    QApplication app(argc, argv);
    auto bench = bench::OpenBenchKeyboard("lighting_bench");
    if (!bench) return 1;
    auto& keyboard = bench->keyboard;
    KeyboardSession* session = bench->session.get();
    // A stored light with every key on one of the ten effects.
    ConfigStore& store = session->Keyboard(0).value()->store();
    const int light = store.WriteNewCustomLight(1, u"bench").value();
    std::vector<CustomRgbRecord> entries;
    const auto& effects = OfferedKeyEffects();
    for (size_t i = 0; i < layout.keys.size(); ++i) {
        entries.push_back({0, light, layout.keys[i].code, static_cast<int>(0x3366CC + i * 0x010203),
                           static_cast<int>(effects[i % effects.size()]), int(i % 2), 0});
    }
    if (!store.WriteCustomRgbs(entries)) return 1;

    lumo::MDialog parent;
    parent.Create(nullptr, "Parent", 0x96000000, 0, {0, 0, 1200, 720});
    ui::KeyboardWindowOptions o;
    o.session = session;
    o.device_name = u"Q93";
    o.device_index = session->catalogue().entries[0].device_index;
    ui::KeyboardDlg window(o);
    window.Create(&parent);
    bench::RunUntil([&] { return window.WorkerSettled(); }, 10000);
    window.SelectTab(window.PositionOf(ui::kb::kTabCustomLight));
    bench::RunUntil([&] { return window.context().queue.empty() && !window.command_running(); },
                    10000);
    const int pause = window.context().pause_ms;

    // Frames begun (colour stream commands) give the period; frames taken whole are counted
    // apart.
    const int begun_before = keyboard->commands_received(0x20);
    const int whole_before = keyboard->lighting().frames_received;
    QElapsedTimer took;
    took.start();
    bench::RunUntil([] { return false; }, static_cast<int>(seconds * 1000));
    const double elapsed = static_cast<double>(took.elapsed());
    const int frames = keyboard->commands_received(0x20) - begun_before;
    const int whole = keyboard->lighting().frames_received - whole_before;
    const double allowed = 4.0 * pause + kColourFrameChunks * kChunksPauseMs + kWorkerIntervalMs;
    const double period = frames > 0 ? elapsed / frames : 0;
    char name[64];
    std::snprintf(name, sizeof(name), "window, pause %d, worker thread", pause);
    std::printf("%-36s %8d %8.2fms %8.2fms %8.3f %9d\n", name, frames, allowed, period,
                period / allowed, whole);
    window.DestroyWindow();
    parent.DestroyWindow();
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const KeyboardLayout layout =
        LoadKeyboardLayout(std::string(BREVANT_DATA_DIR) + "/KeyboardLayout.xml");
    if (layout.keys.empty()) {
        std::fprintf(stderr, "lighting_bench: no keyboard layout in %s\n", BREVANT_DATA_DIR);
        return 1;
    }
    const LightIndexMap map = LightIndexMap::FromLayout(layout);

    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport(keyboard);
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();

    std::printf("Frame period, %zu keys, simulated keyboard\n", layout.keys.size());
    std::printf("%-36s %8s %10s %10s %8s %9s\n", "loop", "frames", "allowed", "achieved", "ratio",
                "complete");
    struct Row {
        const char* name;
        int pause_ms;
        int interval_ms;
    } rows[] = {
        {"worker, pause 15, 30 ms interval", 15, kWorkerIntervalMs},
        {"worker, pause 10, 30 ms interval", 10, kWorkerIntervalMs},
        {"back to back, pause 15", 15, 0},
        {"back to back, pause 0", 0, 0},
    };
    for (const auto& row : rows) {
        CustomLightState state = MixedLight(layout);
        const DeviceTarget target{&manager, 0, row.pause_ms};
        ColourFrame frame{};
        constexpr int kFrames = 40;
        int complete = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            state.Step();
            complete += SendCustomLightFrame(target, state.frame_keys(), map, frame).ok();
            if (row.interval_ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(row.interval_ms));
            }
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // 0x20 and 0x02: a pause before each and before each read-back; eight 2 ms chunks.
        const double allowed =
            4.0 * row.pause_ms + kColourFrameChunks * kChunksPauseMs + row.interval_ms;
        const double period = took.count() / kFrames;
        std::printf("%-36s %8d %8.2fms %8.2fms %8.3f %9d\n", row.name, kFrames, allowed, period,
                    period / allowed, complete);
        keyboard->ClearLog();
    }
#ifdef BREVANT_BENCH_WINDOW
    if (WindowFramePeriod(argc, argv, layout, 6.0) != 0) return 1;
#else
    (void)argc;
    (void)argv;
    std::printf("(built without the windows: no measurement through the keyboard window)\n");
#endif

    std::printf("\nCPU time per animation step + frame build (%zu keys)\n", layout.keys.size());
    std::printf("%-36s %10s %12s\n", "light", "steps", "us/step");
    const auto measure = [&](const char* name, CustomLightState state) {
        ColourFrame frame{};
        constexpr int kSteps = 20000;
        size_t entries = 0;
        const double before = ThreadCpuSeconds();
        for (int i = 0; i < kSteps; ++i) {
            state.Step();
            entries += BuildColourFrame(state.frame_keys(), map, frame);
        }
        const double cpu = ThreadCpuSeconds() - before;
        std::printf("%-36s %10d %12.3f%s\n", name, kSteps, cpu * 1e6 / kSteps,
                    entries == size_t(kSteps) * layout.keys.size() ? "" : "  (entries differ!)");
    };
    measure("all ten effects mixed", MixedLight(layout));
    for (const KeyEffect effect : OfferedKeyEffects()) {
        CustomLightState state(layout);
        std::vector<CustomRgbRecord> entries;
        for (const auto& k : layout.keys) {
            entries.push_back({0, 1, k.code, 0x3366CC, static_cast<int>(effect), 1, 0});
        }
        state.Load(entries, 15);
        const std::string name = "every key " + std::string(KeyEffectName(effect));
        measure(name.c_str(), state);
    }
    return 0;
}
