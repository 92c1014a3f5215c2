/*
 * Runs the lighting SDK server on its own thread: one poll loop over non-blocking sockets that
 * accepts clients, cuts each client's bytes into packets, decodes them into requests and serves
 * them from a snapshot of the backend's controllers. Answers are queued in a per-client output
 * buffer, written as far as the socket takes them and finished when poll reports room. Start binds
 * and listens before the thread begins. Stop and DeviceListChanged reach the loop only through
 * atomic flags and an eventfd write that wakes poll, so everything else stays with the loop's
 * thread.
 */
#include "openrgb/sdk_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

namespace brevant {

namespace {

// Bytes read from one client per wake-up, so that a client sending without pause does not keep
// the others waiting.
constexpr size_t kReadChunk = 16 * 1024;
// Log lines about one client's requests; a client sending bad updates without end does not fill
// the log.
constexpr int kLogLinesPerClient = 20;

std::string Where(const std::string& address, uint16_t port) {
    if (address.find(':') != std::string::npos) return "[" + address + "]:" + std::to_string(port);
    return address + ":" + std::to_string(port);
}

// Turns a bind or listen errno into a sentence for the log; for example, EACCES on port 80 also
// gets the note about ports below 1024.
std::string BindProblem(int error, const std::string& where, uint16_t port) {
    switch (error) {
        case EADDRINUSE:
            return "cannot listen on " + where + ": another program already uses port " +
                   std::to_string(port);
        case EACCES:
        case EPERM:
            return "cannot listen on " + where + ": no permission for port " +
                   std::to_string(port) +
                   (port < 1024 ? " (ports below 1024 need privileges)" : "");
        case EADDRNOTAVAIL:
            return "cannot listen on " + where + ": the address is not one of this computer's";
        default:
            return "cannot listen on " + where + ": " + std::strerror(error);
    }
}

// The name as it is handed on: control characters (C0, DEL) left out.
std::string PrintableName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        // Bytes at or above 0x80 pass, so multi-byte UTF-8 characters stay whole; "a\tb" becomes
        // "ab".
        if (byte < 0x20 || byte == 0x7F) continue;
        out.push_back(ch);
    }
    return out;
}

// Resets the variable to -1, so a second call on the same variable closes nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// A closed client stays in the loop's list until the end of the current poll round, so raw
// pointers taken to it during that round stay valid.
struct SdkServer::Client {
    int fd = -1;
    SdkClient who;
    // The version agreed through a protocol version request; 0 until the client asks.
    uint32_t version = 0;
    SdkPacketBuffer input;
    SdkBytes output;
    size_t output_sent = 0;  // bytes of `output` already written
    bool closed = false;
    // Counts LogClient calls that got through. It stops at kLogLinesPerClient + 1, the call that
    // wrote the "left out" note.
    int log_lines = 0;

    // Bytes queued but not yet written. Run asks poll for POLLOUT only while this is above zero.
    size_t pending() const { return output.size() - output_sent; }
};

// Everything the server's thread owns: the connections and the controllers' snapshot. Nothing
// here is touched by another thread.
struct SdkServer::Loop {
    SdkServer& server;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<SdkController> controllers;

    void Log(const std::string& line) {
        if (server.options_.log) {
            server.options_.log(line);
        } else {
            std::fprintf(stderr, "brevant-driver: lighting server: %s\n", line.c_str());
        }
    }
    void LogClient(Client& c, const std::string& line) {
        // With a limit of 20: calls 1 to 20 log their line, call 21 raises the count to 21 and
        // logs the note instead, and every later call returns here.
        if (c.log_lines > kLogLinesPerClient) return;
        ++c.log_lines;
        const std::string name = c.who.name.empty() ? "" : " (" + c.who.name + ")";
        if (c.log_lines > kLogLinesPerClient) {
            Log("client " + std::to_string(c.who.id) + name + ": further messages left out");
        } else {
            Log("client " + std::to_string(c.who.id) + name + ": " + line);
        }
    }

    // Replaces the whole snapshot, so colours and active modes written by SetLeds and ChangeMode
    // give way to the backend's own values.
    void Refresh() { controllers = server.backend_.Controllers(); }

    void Close(Client& c, const std::string& why) {
        // Guarding on closed makes Close idempotent, so ClientGone reaches the backend once per
        // client.
        if (c.closed) return;
        if (!why.empty()) LogClient(c, "closed: " + why);
        c.closed = true;
        CloseFd(c.fd);
        // Fresh buffers give their memory back at once; the Client object itself is freed only
        // when Run erases it.
        c.input = SdkPacketBuffer();
        c.output.clear();
        c.output_sent = 0;
        server.backend_.ClientGone(c.who);
    }

    // Writes what the socket takes now; the rest waits for POLLOUT. A client whose waiting bytes
    // pass the bound is closed.
    void Flush(Client& c) {
        // Writes until everything is out, the socket would block, or an error occurs. A send that
        // returns 0 closes the client with no log line.
        while (!c.closed && c.pending() > 0) {
            const ssize_t n = ::send(c.fd, c.output.data() + c.output_sent, c.pending(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.output_sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            Close(c, n < 0 ? std::string("cannot write: ") + std::strerror(errno) : "");
            return;
        }
        if (c.closed) return;
        // When everything is sent the buffer is emptied. Otherwise the sent front is erased only
        // once it is more than half the buffer: with 10000 bytes and 6000 sent, the 6000 go and
        // 4000 remain at offset 0.
        if (c.pending() == 0) {
            c.output.clear();
            c.output_sent = 0;
        } else if (c.output_sent > c.output.size() / 2) {
            c.output.erase(c.output.begin(),
                           c.output.begin() + static_cast<std::ptrdiff_t>(c.output_sent));
            c.output_sent = 0;
        }
        // Checked after the write attempt, so only bytes the socket would not take count toward
        // max_client_output.
        if (c.pending() > server.options_.max_client_output) {
            Close(c, "it does not read what it is sent (" + std::to_string(c.pending()) +
                         " bytes waiting)");
        }
    }

    void Send(Client& c, const SdkBytes& bytes) {
        if (c.closed) return;
        // Appending first and then flushing keeps answers in request order behind anything still
        // queued.
        c.output.insert(c.output.end(), bytes.begin(), bytes.end());
        Flush(c);
    }

    void Accept() {
        // The listening socket is non-blocking, so the loop takes every waiting connection and
        // stops at EAGAIN.
        for (;;) {
            const int fd =
                ::accept4(server.listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Log(std::string("cannot accept a connection: ") + std::strerror(errno));
                }
                return;
            }
            // Counts only open clients, because closed ones may still sit in the list.
            const size_t open = static_cast<size_t>(
                std::count_if(clients.begin(), clients.end(),
                              [](const std::unique_ptr<Client>& c) { return !c->closed; }));
            // A refused connection is closed at once, and the loop goes on to drain the backlog.
            if (open >= server.options_.max_clients) {
                ::close(fd);
                Log("a connection was refused: " + std::to_string(open) +
                    " clients are connected already");
                continue;
            }
            if (server.options_.socket_send_buffer > 0) {
                const int size = server.options_.socket_send_buffer;
                ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
            }
            auto client = std::make_unique<Client>();
            client->fd = fd;
            // Each accepted connection takes the next number from the server's counter.
            client->who.id = ++server.last_client_;
            clients.push_back(std::move(client));
        }
    }

    void Read(Client& c) {
        // At most kReadChunk bytes per wake-up, held on the stack. Poll is level-triggered, so
        // bytes still waiting make poll report the socket again next round.
        uint8_t chunk[kReadChunk];
        const ssize_t n = ::recv(c.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Close(c, std::string("cannot read: ") + std::strerror(errno));
            return;
        }
        // recv returning 0 means the peer has shut its side.
        if (n == 0) {
            // What is left of a packet that did not arrive whole is dropped with the buffer.
            Close(c, "");
            return;
        }
        // The Append status is kept and acted on only after the complete packets have been served.
        const Status appended = c.input.Append({chunk, static_cast<size_t>(n)});
        // The packets complete before a bad header are served; then the connection closes.
        while (!c.closed) {
            auto packet = c.input.Take();
            if (!packet) break;
            // The version is 0 until the client sends a protocol version request, so mode records
            // are read in version 0 before that.
            auto request = DecodeSdkRequest(packet->header, packet->data, c.version);
            if (!request) {
                Close(c, "a malformed packet: " + request.reason());
                return;
            }
            Serve(c, *request);
        }
        if (!appended && !c.closed) Close(c, "a malformed packet: " + appended.reason());
    }

    // The controller a request names, or null (logged) when there is none.
    SdkController* Controller(Client& c, uint32_t device) {
        // The index is checked against the snapshot, which may be older than the backend's current
        // list.
        if (device < controllers.size()) return &controllers[device];
        LogClient(c, "controller " + std::to_string(device) + " does not exist (" +
                         std::to_string(controllers.size()) + " connected); request ignored");
        return nullptr;
    }

    // Hands the merged colours on; the server remembers them only when the backend took them.
    // The protocol has no answer to an LED update, so a client sees a refused update only in the
    // colours of the next controller data it asks for.
    void SetLeds(Client& c, uint32_t device, std::vector<uint32_t> colours) {
        // The backend gets the full per-LED vector; only once it accepts are the colours copied
        // into the snapshot for later merges and controller data.
        const Status set = server.backend_.SetLeds(device, colours, c.who);
        if (!set) {
            LogClient(c, "the LED update was not carried out: " + set.reason());
            return;
        }
        if (device < controllers.size()) controllers[device].colours = std::move(colours);
    }

    void ChangeMode(Client& c, uint32_t device, bool save, int32_t index, const SdkMode& mode) {
        SdkController* controller = Controller(c, device);
        if (controller == nullptr) return;
        // Mode indices run from 0 to modes.size() - 1: with 3 modes, index 3 or -1 is logged and
        // ignored.
        if (index < 0 || static_cast<size_t>(index) >= controller->modes.size()) {
            LogClient(c, "mode " + std::to_string(index) + " does not exist (" +
                             std::to_string(controller->modes.size()) + " modes); request ignored");
            return;
        }
        // No answer exists for these requests either: a refused change shows in the active mode
        // of the next controller data.
        const Status changed = save ? server.backend_.SaveMode(device, index, mode, c.who)
                                    : server.backend_.UpdateMode(device, index, mode, c.who);
        if (!changed) {
            LogClient(c, std::string(save ? "saving" : "changing") +
                             " the mode failed: " + changed.reason());
            return;
        }
        if (device < controllers.size()) controllers[device].active_mode = index;
    }

    // Requests whose indices do not fit the controller (a client that read the device list
    // before it changed, or one that counts wrongly) are ignored with a log line rather than
    // closing the connection: the packet itself was well formed, and the client recovers by
    // reading the device list again.
    void Serve(Client& c, const SdkRequest& request) {
        std::visit(
            [&](const auto& body) {
                using T = std::decay_t<decltype(body)>;
                if constexpr (std::is_same_v<T, SdkRequestProtocolVersion>) {
                    // The negotiated version is kept for the rest of the connection and is used to
                    // decode later mode records.
                    c.version = NegotiateSdkVersion(body.client_version);
                    Send(c, EncodeSdkProtocolVersionReply(c.version));
                } else if constexpr (std::is_same_v<T, SdkSetClientName>) {
                    c.who.name = PrintableName(body.name);
                } else if constexpr (std::is_same_v<T, SdkRequestControllerCount>) {
                    // Taken fresh so the count matches what the backend has now; the controller
                    // data request refreshes for the same reason.
                    Refresh();
                    Send(c,
                         EncodeSdkControllerCountReply(static_cast<uint32_t>(controllers.size())));
                } else if constexpr (std::is_same_v<T, SdkRequestControllerData>) {
                    Refresh();
                    const SdkController* controller = Controller(c, request.device);
                    if (controller == nullptr) return;
                    // The answer's layout follows the version sent in this request, not the
                    // negotiated one. A version-0 request with no version gives 0, and a request
                    // for 7 is capped at 5.
                    const uint32_t version =
                        std::min(body.version.value_or(0), kSdkProtocolVersion);
                    auto data = EncodeSdkControllerData(request.device, *controller, version);
                    if (!data) {
                        // The client would wait for an answer that never comes; closing tells
                        // it at once.
                        Close(c, "its controller data cannot be sent: " + data.reason());
                        return;
                    }
                    Send(c, *data);
                } else if constexpr (std::is_same_v<T, SdkRequestProfileList>) {
                    auto list = EncodeSdkProfileList({});
                    // If the list cannot be encoded, no answer is sent.
                    if (list) Send(c, *list);
                } else if constexpr (std::is_same_v<T, SdkRequestPluginList>) {
                    auto list = EncodeSdkPluginList({});
                    if (list) Send(c, *list);
                } else if constexpr (std::is_same_v<T, SdkUpdateLeds>) {
                    const SdkController* controller = Controller(c, request.device);
                    if (controller == nullptr) return;
                    // A full update must name every LED exactly: 100 LEDs need exactly 100
                    // colours.
                    if (body.colours.size() != controller->leds.size()) {
                        LogClient(c, "an LED update with " + std::to_string(body.colours.size()) +
                                         " colours for " + std::to_string(controller->leds.size()) +
                                         " LEDs; ignored");
                        return;
                    }
                    SetLeds(c, request.device, body.colours);
                } else if constexpr (std::is_same_v<T, SdkUpdateZoneLeds>) {
                    const SdkController* controller = Controller(c, request.device);
                    if (controller == nullptr) return;
                    if (body.zone >= controller->zones.size()) {
                        LogClient(c, "zone " + std::to_string(body.zone) + " does not exist (" +
                                         std::to_string(controller->zones.size()) +
                                         " zones); ignored");
                        return;
                    }
                    // A zone's first LED is the sum of the earlier zones' sizes. With zone sizes
                    // 10, 20 and 5, zone 2 starts at 30 and covers LEDs 30 to 34.
                    size_t first = 0;
                    for (uint32_t z = 0; z < body.zone; ++z) {
                        first += controller->zones[z].leds_count;
                    }
                    const size_t count = controller->zones[body.zone].leds_count;
                    // The snapshot's colours must also cover every LED, so the copy below stays
                    // inside the merged vector.
                    if (body.colours.size() != count || first + count > controller->leds.size() ||
                        controller->colours.size() != controller->leds.size()) {
                        LogClient(c, "an update of zone " + std::to_string(body.zone) + " with " +
                                         std::to_string(body.colours.size()) + " colours for its " +
                                         std::to_string(count) + " LEDs; ignored");
                        return;
                    }
                    // The zone's colours are written over a copy of the current colours, so LEDs
                    // outside the zone keep theirs.
                    std::vector<uint32_t> colours = controller->colours;
                    std::copy(body.colours.begin(), body.colours.end(),
                              colours.begin() + static_cast<std::ptrdiff_t>(first));
                    SetLeds(c, request.device, std::move(colours));
                } else if constexpr (std::is_same_v<T, SdkUpdateSingleLed>) {
                    const SdkController* controller = Controller(c, request.device);
                    if (controller == nullptr) return;
                    // The same check on the snapshot's colours keeps the index write below inside
                    // the vector.
                    if (body.led < 0 || static_cast<size_t>(body.led) >= controller->leds.size() ||
                        controller->colours.size() != controller->leds.size()) {
                        LogClient(c, "LED " + std::to_string(body.led) + " does not exist (" +
                                         std::to_string(controller->leds.size()) +
                                         " LEDs); ignored");
                        return;
                    }
                    std::vector<uint32_t> colours = controller->colours;
                    colours[static_cast<size_t>(body.led)] = body.colour;
                    SetLeds(c, request.device, std::move(colours));
                } else if constexpr (std::is_same_v<T, SdkSetCustomMode>) {
                    // The custom mode is the one that takes a colour per LED (our Direct mode).
                    const SdkController* controller = Controller(c, request.device);
                    if (controller == nullptr) return;
                    const auto& modes = controller->modes;
                    // The first mode with a per-LED colour is chosen: modes [Static, Direct] give
                    // index 1.
                    const auto direct = std::find_if(
                        modes.begin(), modes.end(),
                        [](const SdkMode& m) { return (m.flags & kSdkModeHasPerLedColour) != 0; });
                    if (direct == modes.end()) {
                        LogClient(c, "the controller has no mode with a colour per LED; ignored");
                        return;
                    }
                    const SdkMode mode = *direct;
                    ChangeMode(c, request.device, false,
                               static_cast<int32_t>(direct - modes.begin()), mode);
                } else if constexpr (std::is_same_v<T, SdkUpdateMode>) {
                    ChangeMode(c, request.device, body.save, body.mode_index, body.mode);
                } else {
                    // Rescans, profiles (we keep none), plugins, zone sizes and segments (our
                    // zones are fixed) and ids we do not know: nothing to do, nothing to answer.
                }
            },
            request.body);
    }

    void Run() {
        Refresh();
        std::vector<pollfd> fds;
        std::vector<Client*> polled;
        while (!server.stopping_) {
            fds.clear();
            polled.clear();
            // The poll slots are laid out as: 0 the eventfd, 1 the listening socket, and from 2 on
            // the clients in the same order as polled. That is why a client's events are read at
            // fds[i + 2].
            fds.push_back({server.wake_fd_, POLLIN, 0});
            fds.push_back({server.listen_fd_, POLLIN, 0});
            for (auto& c : clients) {
                short events = POLLIN;
                // POLLOUT is asked for only while bytes wait; a writable socket would otherwise
                // wake poll at once on every round.
                if (c->pending() > 0) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                polled.push_back(c.get());
            }
            // With no timeout, poll sleeps until a socket is ready or Stop or DeviceListChanged
            // writes the eventfd.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                Log(std::string("poll failed: ") + std::strerror(errno));
                break;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                // Reading resets the eventfd counter, so it stops being readable until the next
                // wake-up.
                [[maybe_unused]] const ssize_t n = ::read(server.wake_fd_, &count, sizeof(count));
            }
            if (server.stopping_) break;
            // Clearing the flag in the same step means a change signalled after this point sets it
            // again and writes the eventfd, so the next round sees it.
            if (server.list_changed_.exchange(false)) {
                Refresh();
                const SdkBytes updated = EncodeSdkDeviceListUpdated();
                for (auto& c : clients) {
                    // The device list update packet came in version 1, so only clients that agreed
                    // version 1 or later get it.
                    if (c->version >= 1) Send(*c, updated);
                }
            }
            // Send and Close never change the clients vector, so the pointers in polled stay valid
            // for the whole pass.
            for (size_t i = 0; i < polled.size(); ++i) {
                Client& c = *polled[i];
                const short revents = fds[i + 2].revents;
                if (c.closed || revents == 0) continue;
                if ((revents & POLLOUT) != 0) Flush(c);
                if (!c.closed && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(c);
            }
            // Closed clients are removed only after the pass over polled.
            std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->closed; });
            // Accepting after the erase means freed places count toward max_clients, and new
            // clients are polled from the next round on.
            if ((fds[1].revents & POLLIN) != 0) Accept();
        }
        // On stop every remaining client is closed through Close, so the backend hears ClientGone
        // for each one.
        for (auto& c : clients) Close(*c, "");
        clients.clear();
    }
};

SdkServer::SdkServer(SdkBackend& backend) : backend_(backend) {}

// Stopping here joins the thread before the members it uses are destroyed.
SdkServer::~SdkServer() {
    Stop();
}

Status SdkServer::Start(const SdkServerOptions& options) {
    // A second Start while the thread runs is refused, and nothing is changed.
    if (thread_.joinable()) return Status::Fail("the lighting server is running already");
    const std::string where = Where(options.address, options.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rejects host names such as "localhost" without a lookup; only the first
    // address found is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port_text = std::to_string(options.port);
    if (::getaddrinfo(options.address.c_str(), port_text.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        return Status::Fail(ErrorCode::kInvalidArgument,
                            "cannot listen on " + where + ": " + options.address +
                                " is not a numeric IPv4 or IPv6 address");
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        ::freeaddrinfo(found);
        return Status::Fail("cannot listen on " + where + ": " + std::strerror(error));
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (found->ai_family == AF_INET6) {
        // An IPv6 address means that address only, not the IPv4 ones too.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    }
    const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    // errno is saved before freeaddrinfo, because a later call may overwrite it.
    const int bind_error = errno;
    ::freeaddrinfo(found);
    if (!bound) {
        ::close(fd);
        return Status::Fail(bind_error == EADDRINUSE ? ErrorCode::kBusy : ErrorCode::kFailed,
                            BindProblem(bind_error, where, options.port));
    }
    sockaddr_storage local{};
    socklen_t local_size = sizeof(local);
    // getsockname gives the port actually bound, which differs from the one asked for when that
    // was 0.
    if (::listen(fd, 32) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
        const int error = errno;
        ::close(fd);
        return Status::Fail(BindProblem(error, where, options.port));
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        return Status::Fail(std::string("cannot start the lighting server: ") +
                            std::strerror(error));
    }
    port_ =
        ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    options_ = options;
    listen_fd_ = fd;
    {
        // wake_fd_ is read by DeviceListChanged on other threads, so it is only set under the
        // mutex.
        std::lock_guard lock(wake_mutex_);
        wake_fd_ = wake;
    }
    // Both flags are reset before the thread starts, so a previous Stop or device list change does
    // not carry over.
    stopping_ = false;
    list_changed_ = false;
    thread_ = std::thread([this] { Run(); });
    return Status::Ok();
}

void SdkServer::Stop() {
    if (!thread_.joinable()) return;
    // The flag is set before the eventfd is written, so the loop sees it as soon as poll returns.
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    // The thread is joined before the descriptors are closed, so the loop never polls a closed
    // descriptor.
    thread_.join();
    CloseFd(listen_fd_);
    // The lock keeps DeviceListChanged from writing to the eventfd while it is being closed.
    std::lock_guard lock(wake_mutex_);
    CloseFd(wake_fd_);
}

void SdkServer::DeviceListChanged() {
    // Set even while stopped; Start resets it and the loop takes a fresh snapshot on start.
    list_changed_ = true;
    // While stopped there is no descriptor, and the next start takes a new snapshot anyway.
    std::lock_guard lock(wake_mutex_);
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof(one));
}

void SdkServer::Run() {
    // The loop and everything it owns live on this thread's stack and end when Run returns.
    Loop loop{*this, {}, {}};
    loop.Run();
}

}  // namespace brevant
