// CPU the program spends while the keyboard window shows each tab and the user does nothing:
// the window over the simulated keyboard with its real worker and clock, the music tab
// capturing from a sound server of the benchmark's own that plays nothing (silence). The
// simulated keyboard has no window here, so its drawing is left out.
//
// For each tab: process CPU (all threads) and the window thread's own, as a share of one core,
// over BREVANT_BENCH_SECONDS (default 20) after two seconds to settle.
//
//   build/bench/tab_cpu_bench
//   BREVANT_BENCH_TAB=lighting build/bench/tab_cpu_bench   (only the tabs whose name starts so)
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_timing.h"
#include "bench_window.h"
#include "common/pulse_server.h"
#include "ui/keyboard/keyboard_dlg.h"

using namespace brevant;
using namespace brevant::ui;

namespace {

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the window thread's events for a while.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", BREVANT_BENCH_PLATFORM, 0);
    QApplication app(argc, argv);
    const char* env = std::getenv("BREVANT_BENCH_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 20;
    const char* only = std::getenv("BREVANT_BENCH_TAB");

    test::ScopedPulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "tab_cpu_bench: no sound server: %s (the music tab captures none)\n",
                     server.why_not().c_str());
    }
    auto bench = bench::OpenBenchKeyboard("tab_cpu_bench");
    if (!bench) return 1;
    KeyboardSession* session = bench->session.get();
    lumo::MDialog parent;
    parent.Create(nullptr, "Parent", 0x96000000, 0, {0, 0, 1200, 720});
    parent.Show(lumo::kShowShow);
    KeyboardWindowOptions o;
    o.session = session;
    o.device_name = u"Q93";
    o.device_index = session->catalogue().entries[0].device_index;
    if (server.started()) o.sound_server = server.address();
    KeyboardDlg window(o);
    window.Create(&parent);
    window.SetShown(true);
    if (!bench::RunUntil([&] { return window.WorkerSettled(); })) {
        std::fprintf(stderr, "tab_cpu_bench: the start-up jobs did not finish\n");
        return 1;
    }

    struct Row {
        int tab;
        const char* name;
        double target;  // share of a core; 0: the tab streams to the keyboard, no target
    };
    const Row rows[] = {
        {kTabKeys, "keys", 0.01},
        {kTabMacros, "macros", 0.01},
        {kTabLight, "lighting effects", 0.01},
        {kTabCustomLightMode, "light painting", 0.0},
        {kTabCustomLight, "custom lights", 0.0},
        {kTabMusic, "music (silence)", 0.02},
        {kTabSettings, "settings", 0.01},
    };
    std::printf("CPU with the window idle on each tab, %d s each (share of one core)\n", seconds);
    std::printf("%-20s %10s %14s %10s\n", "tab", "program", "window thread", "target");
    bool all_met = true;
    for (const Row& row : rows) {
        const int position = window.PositionOf(row.tab);
        if (position < 0) continue;
        if (only != nullptr && std::strncmp(row.name, only, std::strlen(only)) != 0) continue;
        window.SelectTab(position);
        RunFor(2000);
        const double wall0 = WallSeconds(), cpu0 = bench::ProcessCpuSeconds(), gui0 = bench::ThreadCpuSeconds();
        RunFor(seconds * 1000);
        const double wall = WallSeconds() - wall0;
        const double cpu = (bench::ProcessCpuSeconds() - cpu0) / wall;
        const double gui = (bench::ThreadCpuSeconds() - gui0) / wall;
        const bool met = row.target == 0 || cpu <= row.target;
        all_met = all_met && met;
        char target[16] = "streams";
        if (row.target > 0) std::snprintf(target, sizeof(target), "<= %.0f %%", row.target * 100);
        std::printf("%-20s %9.2f%% %13.2f%% %10s%s\n", row.name, cpu * 100, gui * 100, target,
                    met ? "" : "  over");
    }
    window.DestroyWindow();
    parent.DestroyWindow();
    return all_met ? 0 : 2;
}
