// What the benchmarks that drive a keyboard share, with or without the windows: a program
// folder with the shipped installation data, the simulated keyboard and its session.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/keyboard_session.h"
#include "sim/simulated_keyboard.h"

namespace brevant::bench {

// The simulated keyboard opened through a session over a temporary program folder, removed
// again at the end.
struct BenchKeyboard {
    std::filesystem::path folder;
    std::shared_ptr<sim::SimulatedKeyboard> keyboard;
    std::unique_ptr<KeyboardSession> session;

    ~BenchKeyboard() {
        session.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

// Null (and a message naming the benchmark) when the session does not open.
inline std::unique_ptr<BenchKeyboard> OpenBenchKeyboard(const char* bench_name) {
    auto bench = std::make_unique<BenchKeyboard>();
    bench->folder =
        std::filesystem::temp_directory_path() / ("brevant-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(bench->folder);
    for (const char* f : {"device.xml", "KeyboardLayout.xml", "language"}) {
        std::filesystem::copy(std::filesystem::path(BREVANT_DATA_DIR) / f, bench->folder / f,
                              std::filesystem::copy_options::recursive);
    }
    bench->keyboard = std::make_shared<sim::SimulatedKeyboard>();
    SessionOptions options;
    options.simulated = bench->keyboard;
    options.program_folder = bench->folder.string() + "/";
    options.documents_folder = (bench->folder / "docs").string() + "/";
    options.language_number = 1033;
    auto session = KeyboardSession::Open(options);
    if (!session) {
        std::fprintf(stderr, "%s: %s\n", bench_name, session.reason().c_str());
        return nullptr;
    }
    bench->session = std::move(*session);
    return bench;
}

}  // namespace brevant::bench
