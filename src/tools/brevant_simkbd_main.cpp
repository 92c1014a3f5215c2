// brevant-simkbd: the simulated keyboard that every program started with --simulate shares. The
// programs start it when none runs (see sim/shared_sim_client.h); it serves one keyboard on
// brevant-simkbd.socket in the user's private runtime folder and ends a few seconds after its
// last program has gone (BREVANT_SIMKBD_LINGER_MS sets how long), or on SIGTERM and SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "sim/shared_sim_server.h"
#include "sim/shared_sim_wire.h"

using namespace brevant;

namespace {

sim::SharedSimServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server != nullptr) g_server->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(
            "Usage: brevant-simkbd\n"
            "Serves the simulated keyboard shared by the programs started with --simulate on\n"
            "brevant-simkbd.socket in the user's private runtime folder. The programs start it\n"
            "themselves. It ends when no program has used it for a few seconds\n"
            "(BREVANT_SIMKBD_LINGER_MS, default 3000), or on SIGTERM or SIGINT.\n",
            help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const auto socket = sim::SimSocketPath();
    const auto lock = sim::SimLockPath();
    if (!socket || !lock) {
        std::fprintf(stderr, "brevant-simkbd: %s\n",
                     (!socket ? socket.reason() : lock.reason()).c_str());
        return 1;
    }
    sim::SimServerOptions options;
    options.socket_path = *socket;
    options.lock_path = *lock;
    options.linger_ms = sim::SimServerLingerFromEnvironment();
    sim::SharedSimServer server(std::move(options));
    switch (server.Listen()) {
        case sim::SharedSimServer::Start::kAnotherServes:
            return 0;  // the user's keyboard is served already
        case sim::SharedSimServer::Start::kFailed:
            std::fprintf(stderr, "brevant-simkbd: %s\n", server.problem().c_str());
            return 1;
        case sim::SharedSimServer::Start::kServing:
            break;
    }
    g_server = &server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    server.Run();
    g_server = nullptr;
    return 0;
}
