// The lighting SDK network server: listens on a TCP address, speaks protocol versions 0 to 5 with
// up to 16 clients at once, answers what it can from a snapshot of the controllers and hands
// LED and mode changes to an SdkBackend (the keyboard side).
//
// One thread of its own serves every connection through poll(2): sockets are non-blocking, each
// client's answers wait in an output buffer of bounded size, so a client that does not read is
// closed once its buffer passes the bound and never holds up the thread or another client. A
// request reaches the backend only when its packet is whole and decoded; a malformed packet
// closes that client's connection and no other.
//
// The backend is called on the server's thread only and while the server holds no lock, so a
// backend call may call DeviceListChanged (or anything else of the backend's own).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "openrgb/sdk_controller.h"
#include "openrgb/sdk_packet.h"
#include "platform/result.h"

namespace brevant {

using SdkClientId = uint64_t;

// Who sent a request: a number unique for the server's life, and the name the client gave
// (control characters left out; empty until it gives one).
struct SdkClient {
    SdkClientId id = 0;
    std::string name;
};

// The keyboard side of the server. Every call comes from the server's thread.
class SdkBackend {
  public:
    virtual ~SdkBackend() = default;

    // The controllers as they are now, in the order clients number them. The colours are the
    // ones the LEDs show (the last ones SetLeds was given, where the controller took them).
    virtual std::vector<SdkController> Controllers() = 0;

    // Colours for every LED of `controller` (as many as its LEDs), from a client in the Direct
    // mode. Updates of a zone or of one LED arrive here merged into the last colours the server
    // knows, so the backend always gets the whole picture.
    virtual Status SetLeds(uint32_t controller, const std::vector<uint32_t>& colours,
                           const SdkClient& client) = 0;
    // Switches `controller` to mode `mode_index` with the client's settings, without storing.
    // The index is one of the controller's modes; the settings are as the client sent them, for
    // the backend to check against what the mode offers.
    virtual Status UpdateMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                              const SdkClient& client) = 0;
    // The same, and the settings stored as the keyboard's own.
    virtual Status SaveMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                            const SdkClient& client) = 0;

    // The client's connection is closed (it left, it was closed for a fault, or the server
    // stopped); nothing more comes from it.
    virtual void ClientGone(const SdkClient& client) = 0;
};

// The most clients served at once; one more is accepted and closed at once, so that it sees the
// connection end instead of waiting in the listen queue.
inline constexpr size_t kSdkMaxClients = 16;
// Answers waiting for a client that does not read: above this the client is closed. The largest
// answer (a keyboard's controller data) is a few tens of KiB.
inline constexpr size_t kSdkMaxClientOutput = 256 * 1024;

struct SdkServerOptions {
    // A numeric IPv4 or IPv6 address; the protocol has no authentication, so anything but the
    // loopback address is the caller's explicit choice.
    std::string address = "127.0.0.1";
    // 0 lets the system choose a free port (port() tells which).
    uint16_t port = kSdkDefaultPort;
    size_t max_clients = kSdkMaxClients;
    // Must be larger than the largest single answer.
    size_t max_client_output = kSdkMaxClientOutput;
    // The send buffer the kernel keeps per connection (SO_SNDBUF); 0 leaves the system's.
    int socket_send_buffer = 0;
    // Where the server's log lines go; standard error when empty. Called on the server's thread.
    std::function<void(const std::string&)> log;
};

class SdkServer {
  public:
    explicit SdkServer(SdkBackend& backend);
    ~SdkServer();
    SdkServer(const SdkServer&) = delete;
    SdkServer& operator=(const SdkServer&) = delete;

    // Binds, listens and starts the server's thread. Fails with a reason a person can read (the
    // port is in use, no permission for it, an address that is not this computer's) and starts
    // nothing. Fails when already started.
    Status Start(const SdkServerOptions& options);
    // Closes every connection (each one's ClientGone is called) and the listening socket, and
    // joins the thread. Safe to call twice; from the thread that started the server, never from
    // within a backend call.
    void Stop();

    // The port listened on, once started (the one the system chose for port 0).
    uint16_t port() const { return port_; }
    bool running() const { return thread_.joinable(); }

    // The backend's controllers changed (a keyboard came or went, its description changed).
    // Safe from any thread: the server takes a new snapshot and tells every client of protocol
    // version 1 or later (a version-0 client has no such packet and learns it on its next count
    // request).
    void DeviceListChanged();

  private:
    struct Client;
    struct Loop;

    void Run();

    SdkBackend& backend_;
    SdkServerOptions options_;
    uint16_t port_ = 0;
    // The last client number given; the server's thread alone counts on, one run after another.
    SdkClientId last_client_ = 0;
    int listen_fd_ = -1;
    // Wakes the server's thread; DeviceListChanged writes it from any thread under wake_mutex_.
    std::mutex wake_mutex_;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> list_changed_{false};
    std::thread thread_;
};

}  // namespace brevant
