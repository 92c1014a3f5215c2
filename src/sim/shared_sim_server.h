// The server of the shared simulated keyboard (brevant-simkbd): one SimulatedKeyboard served to
// every program of the user over the socket protocol of shared_sim_wire.h.
//
// One server per user: it takes an advisory lock on brevant-simkbd.lock (flock) before it binds,
// and a server that finds the lock held leaves (kAnotherServes). The lock file and the socket are
// refused when they are symbolic links (never followed), no regular file / no socket, or belong
// to another user; a socket of this user is stale once the lock is ours and is replaced.
//
// Each connection is served by a thread of its own, so a slow or silent client holds up only
// itself; requests are bounded by kSimWireMaxRequest. The server ends once no client has been
// connected for the linger time (so that a run of short programs keeps one keyboard and its
// state), or when Stop is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"
#include "sim/simulated_keyboard.h"

namespace brevant::sim {

// How long the server stays after its last client went (or after it started, before the first
// came).
inline constexpr int kSimServerLingerMs = 3000;

struct SimServerOptions {
    std::string socket_path;
    std::string lock_path;
    int linger_ms = kSimServerLingerMs;
    std::shared_ptr<SimulatedKeyboard> keyboard;  // null: a new one
};

class SharedSimServer {
  public:
    enum class Start { kServing = 1, kAnotherServes, kFailed };
    explicit SharedSimServer(SimServerOptions options);
    ~SharedSimServer();
    SharedSimServer(const SharedSimServer&) = delete;
    SharedSimServer& operator=(const SharedSimServer&) = delete;

    // Takes the lock, then binds and listens. kFailed: problem() says why, naming the file.
    Start Listen();
    const std::string& problem() const { return problem_; }

    // Serves until the linger after the last client has passed, or Stop. Returns once every
    // connection is closed, the socket removed and the lock released.
    void Run();
    // Any thread, and a signal handler: Run returns soon.
    void Stop();

    const std::shared_ptr<SimulatedKeyboard>& keyboard() const { return options_.keyboard; }
    // The clients connected now.
    int clients() const { return clients_.load(); }

  private:
    struct Connection;
    void Serve(Connection* connection);
    void Finish();

    SimServerOptions options_;
    std::string problem_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_fd_ = -1;  // eventfd: Stop, and a connection's end
    uint64_t socket_dev_ = 0;
    uint64_t socket_ino_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
    uint64_t next_client_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// The server's linger from BREVANT_SIMKBD_LINGER_MS (milliseconds, 0 to 600000), else the default.
int SimServerLingerFromEnvironment();

}  // namespace brevant::sim
