// The keyboard window on the simulated keyboard with its worker thread running:
//  1. from a user's change (a quick-list choice, a settings change) to the last packet of its
//     upload reaching the keyboard, divided by what the protocol itself takes (the same upload
//     run directly) plus one 30 ms worker cycle; 1.00 means no time is lost in between;
//  2. the window thread's longest stall while the worker uploads both key layers (a 1 ms timer
//     on the window thread; the longest gap between its ticks).
// Prints both; nothing is asserted.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/keyboard_session.h"
#include "bench_window.h"
#include "device/hid_device_manager.h"
#include "platform/clock.h"
#include "protocol/key_table.h"
#include "protocol/system_settings.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"

using namespace brevant;
using namespace brevant::ui;
using brevant::bench::RunUntil;

namespace {

constexpr int kRounds = 15;
constexpr int kCapsLock = 0x39;

int64_t NowMs() {
    return RealClock().NowMs();
}

struct Latency {
    double ratio = 0;
    double measured_ms = 0;
    double allowed_ms = 0;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", BREVANT_BENCH_PLATFORM, 0);
    QApplication app(argc, argv);

    auto bench = bench::OpenBenchKeyboard("keyboard_window_bench");
    if (!bench) return 1;
    auto& keyboard = bench->keyboard;
    KeyboardSession* session = bench->session.get();
    lumo::MDialog parent;
    parent.Create(nullptr, "Parent", 0x96000000, 0, {0, 0, 1200, 720});
    KeyboardWindowOptions o;
    o.session = session;
    o.device_name = u"Q93";
    o.device_index = session->catalogue().entries[0].device_index;
    KeyboardDlg window(o);
    window.Create(&parent);
    if (!RunUntil([&] { return window.WorkerSettled(); })) {
        std::fprintf(stderr, "keyboard_window_bench: the start-up jobs did not finish\n");
        return 1;
    }
    KeyboardContext& ctx = window.context();
    const DeviceTarget target = ctx.Target();

    // What the protocol takes for each upload, run directly on this thread.
    auto directMs = [&](const std::function<void()>& upload) {
        const int64_t start = NowMs();
        for (int i = 0; i < kRounds; ++i) upload();
        return static_cast<double>(NowMs() - start) / kRounds;
    };
    const double keyMapMs =
        directMs([&] { UploadKeyMap(target, *ctx.store, ctx.key_profile.load(), *ctx.Layout()); });
    const double settingsMs =
        directMs([&] { (void)ctx.settings.Send(target, *ctx.store); });

    // From the user's change to the last report of the upload it causes.
    auto latency = [&](const std::function<void(int round)>& change, double protocolMs) {
        Latency result;
        for (int round = 0; round < kRounds; ++round) {
            RunUntil([&] { return window.WorkerSettled(); });
            keyboard->ClearLog();
            const int64_t start = NowMs();
            change(round);
            RunUntil([&] {
                return window.WorkerSettled() && window.context().queue.empty() &&
                       !keyboard->log().empty();
            });
            // The worker may still be between the last report and the end of its job.
            RunUntil([&] { return !window.command_running(); });
            result.measured_ms += static_cast<double>(keyboard->log().back().at_ms - start);
        }
        result.measured_ms /= kRounds;
        result.allowed_ms = protocolMs + KeyboardWorker::kIntervalMs;
        result.ratio = result.measured_ms / result.allowed_ms;
        return result;
    };
    keyboard->SetClock(&RealClock());

    auto* quick = static_cast<KeyTab*>(window.Page(kb::kTabKeys))->controls().quick;
    static_cast<KeyTab*>(window.Page(kb::kTabKeys))->controls().keyboard->Notify(lumo::kNotifyClick, kCapsLock);
    const Latency quickList =
        latency([&](int round) { quick->ChooseItem(1 + round % 10); }, keyMapMs);
    auto* game =
        static_cast<SettingsTab*>(window.Page(kb::kTabSettings))->controls().game_mode;
    const Latency settings = latency(
        [&](int) {
            game->SetCheck(!game->GetCheck());
            game->Notify(lumo::kNotifyClick);
        },
        settingsMs);

    // The window thread's longest stall while the worker uploads both key layers.
    int64_t last = NowMs();
    int64_t longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const int64_t now = NowMs();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start(1);
    RunUntil([] { return false; }, 100);  // settle the timer
    longest = 0;
    last = NowMs();
    for (int i = 0; i < 5; ++i) ctx.queue.Append(kUploadKeyMap);
    RunUntil([&] { return window.WorkerSettled() && !window.command_running(); });
    ticks.stop();

    std::printf(
        "change to last packet, quick-list choice (both key layers): %.1f ms of %.1f ms "
        "allowed (protocol %.1f + one cycle %d): ratio %.2f\n",
        quickList.measured_ms, quickList.allowed_ms, keyMapMs, KeyboardWorker::kIntervalMs,
        quickList.ratio);
    std::printf(
        "change to last packet, settings change: %.1f ms of %.1f ms allowed (protocol %.1f "
        "+ one cycle %d): ratio %.2f\n",
        settings.measured_ms, settings.allowed_ms, settingsMs, KeyboardWorker::kIntervalMs,
        settings.ratio);
    std::printf("window thread's longest stall during five two-layer key uploads: %lld ms\n",
                static_cast<long long>(longest));

    window.DestroyWindow();
    parent.DestroyWindow();
    return 0;
}
