// The programs' side of the shared simulated keyboard: a HidTransport whose interfaces are those
// of the keyboard brevant-simkbd serves (see shared_sim_wire.h for the protocol), the keyboard's
// other calls (SimKeyboardAccess) over the same socket, and joining the server, or starting it
// when none runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_transport.h"
#include "platform/result.h"
#include "sim/shared_sim_wire.h"
#include "sim/simulated_keyboard.h"

namespace brevant::sim {

// How long a call may wait for its answer (a send on a keyboard set to be slow included); a
// server that takes longer is taken for gone.
inline constexpr int kSimCallTimeoutMs = 15000;

// One connection to the server, said hello on. Calls are made one at a time.
class SimConnection {
  public:
    // Connects to the socket at `path` and says hello. The socket must be this user's (a link
    // is never followed) and be served by a process of this user.
    static Result<std::unique_ptr<SimConnection>> Connect(const std::string& path);
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    // Sends a request and reads its reply (the reply's body, op first). Fails, and every later
    // call with it, once the connection broke or the reply did not come within timeout_ms (-1:
    // no limit). With a wake_fd, a wait that the fd ends sends kWake and fails with
    // kWokenReason; the reply still owed is read before the next call's.
    Result<std::vector<uint8_t>> Call(const WireWriter& request, int timeout_ms = kSimCallTimeoutMs,
                                      int wake_fd = -1);
    static constexpr char kWokenReason[] = "woken";

    SimClient client() const { return client_; }
    int server_pid() const { return server_pid_; }
    const std::string& path() const { return path_; }

  private:
    SimConnection(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    SimClient client_ = 0;
    int server_pid_ = 0;
    bool broken_ = false;
    bool reply_owed_ = false;  // a read was woken before its reply came
};

// The keyboard's calls on a control connection. When the server cannot be reached the calls
// change nothing and answer as a keyboard without data would; last_error() then says why.
class RemoteSimKeyboard final : public SimKeyboardAccess {
  public:
    RemoteSimKeyboard(std::shared_ptr<SimConnection> connection, SimIdentity identity);

    const SimIdentity& identity() const override { return identity_; }
    std::vector<SimInterfaceSpec> interfaces() const override;
    void NakCommandOnce(uint8_t code) override;
    void SetSendDelayMs(int ms) override;
    void SetAccessDenied(bool denied) override;
    bool access_denied() const override;
    void Unplug() override;
    void Plug() override;
    bool plugged() const override;
    SimShownLeds ShownLeds() const override;
    SimLighting lighting() const override;
    bool PressKey(int key_index, int layer) override;
    void InjectInputReport(std::vector<uint8_t> report) override;
    SimSettings settings() const override;
    SimKeyTable key_table(int layer) const override;
    SimMacroMemory macro_memory() const override;
    SimInterleavings interleavings() const override;
    std::vector<ReportLogEntry> log() const override;
    void ClearLog() override;

    // Why the last call failed; empty when it went through.
    std::string last_error() const;
    const std::shared_ptr<SimConnection>& connection() const { return connection_; }

  private:
    // The reply's fields after the op, or null when the call failed.
    std::unique_ptr<std::vector<uint8_t>> Call(const WireWriter& request) const;

    std::shared_ptr<SimConnection> connection_;
    SimIdentity identity_;
    mutable std::mutex error_mutex_;
    mutable std::string last_error_;
};

// The interfaces of the served keyboard. Enumeration goes over the control connection; each
// opened interface gets a connection of its own, so that a read waiting on one interface never
// holds up a send on another. A server that cannot be reached enumerates nothing and opens
// nothing.
class SharedSimTransport final : public HidTransport {
  public:
    explicit SharedSimTransport(std::shared_ptr<SimConnection> control);

    bool Init() override { return true; }
    void Exit() override {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override;
    bool AccessDenied(const std::string& path) override;
    // Every program reaches the served keyboard: its writes take the keyboard's lock.
    std::string SharedDeviceName(const std::string& path) const override {
        return "simulated-" + path;
    }

  private:
    std::shared_ptr<SimConnection> control_;
};

struct SharedSimulation {
    std::unique_ptr<SharedSimTransport> transport;
    std::shared_ptr<RemoteSimKeyboard> keyboard;
    std::string socket_path;
    int server_pid = 0;
    bool started = false;  // this call started the server
};

struct JoinOptions {
    // The server's executable; empty: brevant-simkbd beside the running program
    // (/proc/self/exe), else on PATH.
    std::string server_program;
    // How long to wait for a server that was started to answer.
    int wait_ms = 3000;
};

// Connects to the user's running brevant-simkbd; when none answers, starts it (detached, in a
// session of its own, without our standard streams, so that it outlives this program) and waits
// for its socket. Two programs joining at once end with one server (its lock) and both
// connected. Fails with what went wrong: no private runtime folder, a socket that is a link or
// another user's, a server that could not be started or did not answer in time.
Result<SharedSimulation> JoinSharedSimulation(const JoinOptions& options = {});

// Where the server's executable is: beside the running program, else the first on PATH; empty
// when neither has it.
std::string FindSimServerProgram();

}  // namespace brevant::sim
