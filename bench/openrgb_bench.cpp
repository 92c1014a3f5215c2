// The lighting server in front of a keyboard served without a window, on the simulated keyboard
// in this process, with a client on a loopback socket:
//  1. Latency: from a client's LED update to the last packet of its frame at the keyboard, as a
//     ratio to one frame's transfer plus one worker cycle (target: at most 1.2). Updates are sent
//     at random moments, so they land at every phase of the worker's cycle and of the re-send.
//  2. CPU: the program (server, worker, the simulated keyboard) while the client updates 60
//     times a second (target: at most 2 % of a core). The client thread's own time is left out;
//     the simulated keyboard's work is in the figure, so it is an upper bound.
// BREVANT_BENCH_SECONDS sets the length of the CPU run (default 20).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "app/headless_keyboard.h"
#include "app/lighting_use_cases.h"
#include "bench_keyboard.h"
#include "bench_timing.h"
#include "openrgb/sdk_keyboard_backend.h"
#include "openrgb/sdk_packet.h"
#include "openrgb/sdk_server.h"

namespace {

using namespace brevant;

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A blocking client that sends LED updates of every LED in one colour.
class UpdateClient {
  public:
    UpdateClient(uint16_t port, size_t leds) : leds_(leds) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~UpdateClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool Send(uint32_t colour) {
        const auto bytes =
            EncodeSdkRequest({0, SdkUpdateLeds{std::vector<uint32_t>(leds_, colour)}}, 0);
        if (!bytes) return false;
        for (size_t sent = 0; sent < bytes->size();) {
            const ssize_t n = ::send(fd_, bytes->data() + sent, bytes->size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    size_t leds_;
};

// The colour of the lit entries of the last streamed frame, when they all have one.
std::optional<uint32_t> StreamedColour(const sim::SimLighting& lighting) {
    std::optional<uint32_t> seen;
    for (size_t at = 0; at + 3 < lighting.last_frame.size(); at += 4) {
        if (lighting.last_frame[at] == 0) continue;
        const uint32_t c = lighting.last_frame[at + 1] | lighting.last_frame[at + 2] << 8 |
                           uint32_t(lighting.last_frame[at + 3]) << 16;
        if (seen && *seen != c) return std::nullopt;
        seen = c;
    }
    return seen;
}

}  // namespace

int main() {
    auto bench = bench::OpenBenchKeyboard("openrgb_bench");
    if (!bench) return 1;
    KeyboardSession& session = *bench->session;
    const auto entry = session.ChooseEntry(std::nullopt);
    if (!entry) {
        std::fprintf(stderr, "openrgb_bench: %s\n", entry.reason().c_str());
        return 1;
    }
    auto headless = HeadlessKeyboard::Open(session, *entry);
    if (!headless) {
        std::fprintf(stderr, "openrgb_bench: %s\n", headless.reason().c_str());
        return 1;
    }
    KeyboardState& state = (*headless)->state();

    // One frame's transfer, measured on the same keyboard before anything else drives it.
    std::vector<FrameKey> keys;
    for (const auto& key : state.Layout()->keys) keys.push_back({key.code, 0x123456, 1, 0});
    ColourFrame frame{};
    std::vector<double> transfers;
    for (int i = 0; i < 50; ++i) {
        transfers.push_back(bench::MillisecondsOf([&] { SendCustomLightKeys(state, keys, frame); }));
    }
    const double transfer_ms = bench::Median(transfers);
    const double budget_ms = transfer_ms + KeyboardWorker::kIntervalMs;

    SdkKeyboardBackend backend;
    backend.SetKeyboards({ServedKeyboard{*entry, &(*headless)->controller(), &state,
                                         IdentifyKeyboard(session, *entry)}});
    SdkServer server(backend);
    SdkServerOptions options;
    options.port = 0;
    if (Status started = server.Start(options); !started) {
        std::fprintf(stderr, "openrgb_bench: %s\n", started.reason().c_str());
        return 1;
    }
    (*headless)->Start();
    const size_t leds = backend.Controllers().at(0).leds.size();
    UpdateClient client(server.port(), leds);
    if (!client.connected()) {
        std::fprintf(stderr, "openrgb_bench: cannot connect to the server\n");
        return 1;
    }

    // 1. Latency.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> wait_ms(0, 250);
    std::vector<double> latencies;
    bool lost = false;
    for (int trial = 0; trial < 60 && !lost; ++trial) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(random)));
        const uint32_t colour = 0x010000u * static_cast<uint32_t>(trial + 1) + 0x20;
        const int before = bench->keyboard->lighting().frames_received;
        const auto sent = std::chrono::steady_clock::now();
        if (!client.Send(colour)) {
            lost = true;
            break;
        }
        for (;;) {
            const auto lighting = bench->keyboard->lighting();
            if (lighting.frames_received > before && StreamedColour(lighting) == colour) break;
            if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(5)) {
                lost = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - sent)
                                .count());
    }
    if (lost) {
        std::printf("FAIL: an update did not reach the keyboard within 5 s\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p90 = latencies[latencies.size() * 9 / 10];
    const double ratio = median / budget_ms;
    std::printf("one frame's transfer (median of 50)   %.1f ms; with one worker cycle %.1f ms\n",
                transfer_ms, budget_ms);
    std::printf("update -> frame at the keyboard        median %.1f ms, p90 %.1f ms (60 updates)\n",
                median, p90);
    std::printf("ratio (median / transfer + cycle)      %.2f (target <= 1.2)\n", ratio);

    // 2. CPU at 60 updates a second.
    const char* seconds_text = std::getenv("BREVANT_BENCH_SECONDS");
    const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 20.0;
    std::atomic<bool> measuring{false}, done{false};
    std::atomic<double> client_cpu{0};
    std::thread sender([&] {
        const auto period = std::chrono::microseconds(1000000 / 60);
        auto next = std::chrono::steady_clock::now();
        double cpu_at_start = 0;
        bool started = false;
        for (uint32_t i = 0; !done.load(); ++i) {
            if (measuring.load() && !started) {
                started = true;
                cpu_at_start = bench::ThreadCpuSeconds();
            }
            client.Send(0x000100u * (i % 256) + 0x40);
            next += period;
            std::this_thread::sleep_until(next);
        }
        client_cpu = bench::ThreadCpuSeconds() - cpu_at_start;
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up
    const double wall0 = Seconds(), cpu0 = bench::ProcessCpuSeconds();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu1 = bench::ProcessCpuSeconds(), wall1 = Seconds();
    done = true;
    sender.join();
    const double share = 100.0 * (cpu1 - cpu0 - client_cpu.load()) / (wall1 - wall0);
    std::printf("CPU, one client at 60 updates/s        %.2f %% of a core over %.0f s "
                "(target <= 2 %%; the simulated keyboard's own work included)\n",
                share, wall1 - wall0);

    server.Stop();
    (*headless)->Stop();
    const bool ok = ratio <= 1.2 && share <= 2.0;
    if (!ok) std::printf("FAIL\n");
    return ok ? 0 : 1;
}
