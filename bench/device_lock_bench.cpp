// How long writes wait for the keyboard's lock while other programs write to the same keyboard:
// processes of their own on the shared simulated keyboard (brevant-simkbd, started from the
// program folder), each with its own device manager, as brevantctl runs and the window are.
//
//   uploads:  two processes, each uploading both key layers 20 times
//   stream:   one process streaming colour frames while another uploads the key layers 20 times
//
// For each process: the writes that took the lock, how many had to wait, the mean and the
// longest wait; and the interleaving faults the keyboard recorded (none expected).
//
//   build/bench/device_lock_bench
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "device/hid_device_manager.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "protocol/colour_frame.h"
#include "protocol/key_table.h"
#include "protocol/light_index.h"
#include "sim/shared_sim_client.h"
#include "store/config_store.h"

using namespace brevant;

namespace {

constexpr int kUploads = 20;
constexpr int kPauseMs = 15;  // the catalogue's pause

struct Opened {
    sim::SharedSimulation shared;
    std::unique_ptr<HidDeviceManager> manager;
};

bool Open(Opened& o) {
    sim::JoinOptions options;
    options.server_program = std::string(BREVANT_PROGRAM_DIR) + "/brevant-simkbd";
    auto joined = sim::JoinSharedSimulation(options);
    if (!joined) {
        std::fprintf(stderr, "device_lock_bench: %s\n", joined.reason().c_str());
        return false;
    }
    o.shared = std::move(*joined);
    o.manager = std::make_unique<HidDeviceManager>(*o.shared.transport);
    o.manager->AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    o.manager->Rescan();
    return o.manager->DeviceCount() == 1;
}

DeviceTarget Target(HidDeviceManager& manager) {
    DeviceTarget target;
    target.manager = &manager;
    target.index = 0;
    target.pause_ms = kPauseMs;
    return target;
}

void Report(const char* who, const HidDeviceManager& manager) {
    const auto w = manager.lock_waits();
    std::printf("  %-24s %4lld writes, %4lld waited, mean wait %6.1f ms, longest %5lld ms\n", who,
                static_cast<long long>(w.holds), static_cast<long long>(w.waited),
                w.waited > 0 ? static_cast<double>(w.total_ms) / w.waited : 0.0,
                static_cast<long long>(w.longest_ms));
    std::fflush(stdout);
}

// A child that uploads the key layers kUploads times; exits 0 when every upload went through.
int Uploader(const char* who, const KeyMapTables& tables) {
    Opened o;
    if (!Open(o)) return 1;
    int failed = 0;
    for (int i = 0; i < kUploads; ++i) {
        const DeviceTarget target = Target(*o.manager);
        for (const auto& [layer, table] : {std::pair{KeyLayer::kBase, &tables.base},
                                           std::pair{KeyLayer::kFn, &tables.fn}}) {
            const SequenceResult sent = UploadKeyLayer(target, layer, *table);
            if (sent.ok()) continue;
            ++failed;
            std::fprintf(stderr, "device_lock_bench: %s\n", sent.status().reason().c_str());
        }
    }
    Report(who, *o.manager);
    return failed == 0 ? 0 : 1;
}

pid_t Fork(const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::fflush(stdout);
        ::_exit(body());
    }
    return pid;
}

bool Wait(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    // A runtime folder of the benchmark's own: a keyboard no other program uses.
    char folder[] = "/tmp/device-lock-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    ::chmod(folder, 0700);
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("BREVANT_SIMKBD_LINGER_MS", "300", 1);

    const KeyboardLayout layout =
        LoadKeyboardLayout(std::string(BREVANT_PROGRAM_DIR) + "/KeyboardLayout.xml");
    ConfigStore store;
    const std::string db = std::string(folder) + "/bench.db";
    if (!store.OpenPath(db) || !store.WriteProfileDefaults(1)) {
        std::fprintf(stderr, "device_lock_bench: cannot make a database in %s\n", folder);
        return 1;
    }
    const auto tables = ReadKeyMap(store, ChooseKeyProfile(store, std::nullopt).value(), layout);
    if (!tables) return 1;

    Opened watcher;  // keeps the server up between the runs and reads the faults
    if (!Open(watcher)) return 1;

    std::printf("Writes waiting for the keyboard's lock, pause %d ms\n", kPauseMs);
    std::printf("two processes uploading both key layers %d times:\n", kUploads);
    const pid_t a = Fork([&] { return Uploader("uploads A", *tables); });
    const pid_t b = Fork([&] { return Uploader("uploads B", *tables); });
    bool ok = Wait(a) && Wait(b);

    std::printf("one process streaming colour frames, another uploading %d times:\n", kUploads);
    const auto stop = static_cast<std::atomic<bool>*>(
        ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (stop) std::atomic<bool>(false);
    const pid_t streamer = Fork([&] {
        Opened o;
        if (!Open(o)) return 1;
        const LightIndexMap map = LightIndexMap::FromLayout(layout);
        std::vector<FrameKey> keys;
        for (const LayoutKey& key : layout.keys) keys.push_back({key.code, 0x0000FF, 1, 0});
        ColourFrame frame{};
        int frames = 0;
        while (!stop->load()) {
            const SequenceResult sent = SendCustomLightFrame(Target(*o.manager), keys, map, frame);
            if (!sent.ok()) {
                std::fprintf(stderr, "device_lock_bench: %s\n", sent.status().reason().c_str());
            }
            ++frames;
            ::usleep(30000);  // the worker's cycle
        }
        std::printf("  (%d frames)\n", frames);
        Report("stream", *o.manager);
        return 0;
    });
    const pid_t uploader = Fork([&] { return Uploader("uploads during the stream", *tables); });
    ok = Wait(uploader) && ok;
    stop->store(true);
    ok = Wait(streamer) && ok;

    const auto faults = watcher.shared.keyboard->interleavings();
    std::printf("interleaving faults on the keyboard: %llu\n",
                static_cast<unsigned long long>(faults.count));
    return ok && faults.count == 0 ? 0 : 2;
}
