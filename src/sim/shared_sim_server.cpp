/*
 * Runs one shared SimulatedKeyboard for several client programs over a Unix stream socket. Listen
 * takes an exclusive flock on the lock file, replaces a stale socket of this user, binds and
 * listens, and makes an eventfd. Run needs a kServing result first: it polls the listening socket
 * and that eventfd and gives each accepted client its own thread running Serve. Serve checks the
 * hello, then decodes each request frame, calls the keyboard or the client's SimTransport and
 * writes the reply. Threads report their end through the same eventfd so Run can reap them;
 * Finish, from Run or the destructor, removes the socket, shuts down and joins every connection
 * and releases the lock.
 */
#include "sim/shared_sim_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sim/shared_sim_wire.h"

namespace brevant::sim {

namespace {

// A read that waits looks at its connection this often (for the client's wake, or its end).
constexpr int kReadSliceMs = 20;
// A connection that has not said hello by then is closed.
constexpr int kHelloWaitMs = 2000;

// Milliseconds of the steady clock, so linger and read deadlines do not move when wall-clock time
// is changed; only differences of its values are meaningful.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tail of an ownership refusal, e.g. a file of uid 1001 seen by a process of effective uid 1000
// gives "belongs to user 1001, not to user 1000".
std::string Owner(uid_t uid) {
    return "belongs to user " + std::to_string(uid) + ", not to user " +
           std::to_string(::geteuid());
}

}  // namespace

// Per-client state: fd is closed by Run or Finish, never by the thread itself, and done is the
// last thing the thread sets, so Run can join a done connection without waiting.
struct SharedSimServer::Connection {
    int fd = -1;
    SimClient client = 0;
    std::thread thread;
    std::atomic<bool> done{false};
};

// strtol must consume the whole text: "1500" gives 1500, while "15x", "-1" or "700000" fall back
// to the default, as does an unset or empty variable.
int SimServerLingerFromEnvironment() {
    const char* text = std::getenv("BREVANT_SIMKBD_LINGER_MS");
    if (text == nullptr || *text == '\0') return kSimServerLingerMs;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 600000) return kSimServerLingerMs;
    return static_cast<int>(value);
}

SharedSimServer::SharedSimServer(SimServerOptions options) : options_(std::move(options)) {
    // A null keyboard is replaced here, so Serve, the connection threads and keyboard() can
    // dereference options_.keyboard without checking.
    if (!options_.keyboard) options_.keyboard = std::make_shared<SimulatedKeyboard>();
}

SharedSimServer::~SharedSimServer() {
    Finish();
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

SharedSimServer::Start SharedSimServer::Listen() {
    problem_.clear();
    const std::string& lock = options_.lock_path;
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, which is reported with its own
    // message below.
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        problem_ = errno == ELOOP
                       ? "the lock file " + lock + " is a symbolic link, which is not followed"
                       : "the lock file " + lock + " cannot be opened: " + std::strerror(errno);
        return Start::kFailed;
    }
    // The checks below run in order and only the first refusal is kept; a held lock (EWOULDBLOCK)
    // is no error but means another server of this user is running.
    struct stat st {};
    if (::fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem_ = "the lock file " + lock + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        problem_ = "the lock file " + lock + " " + Owner(st.st_uid);
    } else if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd_);
        lock_fd_ = -1;
        if (error == EWOULDBLOCK) return Start::kAnotherServes;
        problem_ = "the lock file " + lock + " cannot be locked: " + std::strerror(error);
        return Start::kFailed;
    }
    // The descriptor is closed on every refusal, so a failed Listen keeps no lock.
    if (!problem_.empty()) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        return Start::kFailed;
    }

    // The lock is ours: a socket of this user at the path is one a server left behind.
    const std::string& path = options_.socket_path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, so a path exactly as long as sun_path is
    // refused too.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        problem_ = "the socket path " + path + " is empty or too long";
        return Start::kFailed;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // lstat, not stat, so a symbolic link at the path is seen as itself and refused rather than
    // followed; a path that does not exist needs nothing removed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            problem_ = "the socket " + path + " is a symbolic link, which is not followed";
        } else if (!S_ISSOCK(st.st_mode)) {
            problem_ = "the socket " + path + " is no socket";
        } else if (st.st_uid != ::geteuid()) {
            problem_ = "the socket " + path + " " + Owner(st.st_uid);
        } else if (::unlink(path.c_str()) != 0) {
            problem_ = "the stale socket " + path + " cannot be removed: " + std::strerror(errno);
        }
        if (!problem_.empty()) return Start::kFailed;
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Any failing step among socket, bind, chmod, listen and lstat ends in kFailed with that
    // step's errno; chmod 0600 lets only the owner connect, and the final lstat records the new
    // socket's identity.
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::lstat(path.c_str(), &st) != 0) {
        problem_ = "cannot listen on " + path + ": " + std::strerror(errno);
        return Start::kFailed;
    }
    // Device and inode identify this socket file, so Finish unlinks the path only while it is
    // still this file and not one a later server put there.
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
    // A non-blocking counter: Stop and each finished connection add 1, and Run resets it with one
    // read, so several wakes fold into one.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        problem_ = std::string("cannot make an eventfd: ") + std::strerror(errno);
        return Start::kFailed;
    }
    return Start::kServing;
}

void SharedSimServer::Stop() {
    // Only an atomic store and a write(2), both usable from a signal handler; before Listen has
    // made the eventfd only the flag is set.
    stopping_ = true;
    if (stop_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof(one));
    }
}

void SharedSimServer::Run() {
    // Without a successful Listen there is nothing to serve.
    if (listen_fd_ < 0) return;
    // The linger clock starts here, so a server that nobody connects to ends after linger_ms.
    int64_t alone_since = NowMs();
    while (!stopping_) {
        {
            // Finished connections: their threads are joined and their sockets closed here,
            // so that a socket number is never reused while Finish could still shut it down.
            std::lock_guard lock(mutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                // done is stored last by the thread, so this join returns promptly.
                if ((*it)->done) {
                    (*it)->thread.join();
                    ::close((*it)->fd);
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        int timeout = -1;
        // With no client, poll waits at most the rest of the linger, e.g. linger_ms 3000 after
        // 1200 ms alone gives a timeout of 1800; with clients it waits without limit for an accept
        // or an eventfd wake.
        if (clients_ == 0) {
            const int64_t left = options_.linger_ms - (NowMs() - alone_since);
            if (left <= 0) {
                // A client that connected just now is still served.
                pollfd pending{listen_fd_, POLLIN, 0};
                // A zero-timeout poll: when the linger is over and nothing waits to be accepted,
                // the loop ends; otherwise timeout becomes 0 and that connection is accepted
                // below.
                if (::poll(&pending, 1, 0) <= 0) break;
            }
            timeout = static_cast<int>(std::max<int64_t>(left, 0));
        }
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        // EINTR, e.g. from a signal whose handler called Stop, just goes round again, where the
        // loop test sees stopping_.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(stop_fd_, &count, sizeof(count));
            // A wake with no clients left means the last one just ended, so the linger restarts
            // from now; a wake from Stop ends the loop at its next test.
            if (clients_ == 0) alone_since = NowMs();
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is dropped and the loop polls again.
            if (fd < 0) continue;
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            // Client ids start at 1 and are not reused within this server; next_client_ is only
            // touched on Run's thread.
            connection->client = ++next_client_;
            ++clients_;
            Connection* c = connection.get();
            // The connection joins the list under the lock before its thread starts, so Finish,
            // which swaps the list under the same lock, will see and join it.
            std::lock_guard lock(mutex_);
            connections_.push_back(std::move(connection));
            // Order inside the thread: the keyboard forgets the client, the count drops, done is
            // set, then the eventfd wakes Run to reap the thread and perhaps start the linger.
            c->thread = std::thread([this, c] {
                Serve(c);
                options_.keyboard->ClientGone(c->client);
                --clients_;
                c->done = true;
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof(one));
            });
        }
    }
    Finish();
}

void SharedSimServer::Finish() {
    // Finish may run twice (from Run, then the destructor); descriptors are reset to -1 and the
    // list is emptied, so a second call has nothing left to do.
    stopping_ = true;
    if (listen_fd_ >= 0) {
        // The socket goes first (only when it is still the one this server made), so that a
        // program starting now finds no server rather than one that is leaving.
        struct stat st {};
        if (::lstat(options_.socket_path.c_str(), &st) == 0 && st.st_dev == socket_dev_ &&
            st.st_ino == socket_ino_) {
            ::unlink(options_.socket_path.c_str());
        }
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
        // shutdown, done under the lock, wakes each thread blocked on its socket without closing
        // the descriptor it still uses; close waits until after the join below.
        for (auto& c : connections) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : connections) {
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

// Runs on the connection's thread; any return ends the connection, and Run or Finish then closes
// fd. Each request gets one reply frame, except kWake, which gets none.
void SharedSimServer::Serve(Connection* c) {
    const int fd = c->fd;
    SimulatedKeyboard& keyboard = *options_.keyboard;
    std::vector<uint8_t> body;
    // The hello must arrive within kHelloWaitMs, so a connection that stays silent is dropped.
    if (ReadFrame(fd, body, kSimWireMaxRequest, kHelloWaitMs) != FrameRead::kOk) return;
    {
        WireReader hello(body);
        const uint32_t version = hello.U32();
        if (hello.op() != SimOp::kHello || !hello.AtEnd()) return;
        WireWriter reply(SimOp::kHello);
        reply.U32(kSimWireVersion).U64(c->client).U32(static_cast<uint32_t>(::getpid()));
        // The reply carries this server's version even when the client's differs, so the client
        // can see the mismatch before the connection ends.
        if (!WriteFrame(fd, reply.body()) || version != kSimWireVersion) return;
    }

    // One transport tagged with this client's id, and at most one open device per connection.
    SimTransport transport(options_.keyboard, c->client);
    std::unique_ptr<HidDevice> device;
    // woken latches: once a kWake has come, every later kReadInput answers kInputReadWoken at once
    // without reading.
    bool woken = false;
    while (!stopping_) {
        // No timeout between requests: an idle client keeps its connection until it closes it or
        // Finish shuts it down.
        if (ReadFrame(fd, body, kSimWireMaxRequest, -1) != FrameRead::kOk) return;
        WireReader r(body);
        const SimOp op = r.op();
        WireWriter w(op);
        bool reply = true;
        switch (op) {
            case SimOp::kEnumerate: {
                const uint16_t vid = r.U16();
                const uint16_t pid = r.U16();
                const auto list = transport.Enumerate(vid, pid);
                w.U32(static_cast<uint32_t>(list.size()));
                for (const auto& info : list) PutInterfaceInfo(w, info);
                break;
            }
            case SimOp::kOpen: {
                const std::string path = r.Str();
                // A second kOpen on a connection that already has a device opens nothing new and
                // reports the existing device again.
                if (!device && r.AtEnd()) device = transport.OpenPath(path);
                w.U8(device ? 1 : 0)
                    .U32(device ? static_cast<uint32_t>(device->FeatureReportLength()) : 0);
                break;
            }
            case SimOp::kAccessDenied:
                w.U8(transport.AccessDenied(r.Str()) ? 1 : 0);
                break;
            case SimOp::kSend: {
                const std::vector<uint8_t> report = r.Bytes(kSimWireMaxReport);
                // -1 when no device is open, bytes follow the report, or the report is empty.
                const bool sendable = device && r.AtEnd() && !report.empty();
                w.I32(sendable ? device->SendFeatureReport(report.data(), report.size()) : -1);
                break;
            }
            case SimOp::kGet: {
                // The client names the length it wants, capped at kSimWireMaxReport, and sends a
                // buffer that is resized to it, e.g. length 65 with 1 byte sent gives that byte
                // then 64 zeros; the buffer comes back after the call.
                const uint32_t length = std::min(r.U32(), kSimWireMaxReport);
                std::vector<uint8_t> report = r.Bytes(kSimWireMaxReport);
                report.resize(length);
                const bool readable = device && r.AtEnd() && length > 0;
                w.I32(readable ? device->GetFeatureReport(report.data(), length) : -1);
                w.Bytes(report);
                break;
            }
            case SimOp::kReadInput: {
                const uint32_t length = std::min(r.U32(), kSimWireMaxReport);
                const int timeout = r.I32();
                std::vector<uint8_t> report(length);
                int result = -1;
                if (woken) {
                    result = kInputReadWoken;
                } else if (device && length > 0) {
                    // In slices, looking at the connection between them for the client's wake.
                    const int64_t deadline = timeout < 0 ? -1 : NowMs() + timeout;
                    for (;;) {
                        if (stopping_) break;
                        const int64_t left = deadline < 0 ? kReadSliceMs : deadline - NowMs();
                        result = device->ReadInputReport(
                            report.data(), length,
                            static_cast<int>(std::clamp<int64_t>(left, 0, kReadSliceMs)));
                        // A nonzero result (data or an error) ends the wait; 0 means the slice
                        // passed with nothing.
                        if (result != 0) break;
                        if (deadline >= 0 && NowMs() >= deadline) break;
                        pollfd pending{fd, POLLIN, 0};
                        // Between slices only bytes waiting on the connection interrupt; the one
                        // frame allowed then is a bare one-byte kWake, read with a 1 s limit.
                        if (::poll(&pending, 1, 0) <= 0) continue;
                        std::vector<uint8_t> wake;
                        if (ReadFrame(fd, wake, kSimWireMaxRequest, 1000) != FrameRead::kOk ||
                            wake.size() != 1 || WireReader(wake).op() != SimOp::kWake) {
                            return;  // gone, or a request a waiting read does not allow
                        }
                        woken = true;
                        result = kInputReadWoken;
                        break;
                    }
                }
                // Data goes back only for a positive result, cut to that many bytes.
                w.I32(result).Bytes(report.data(), result > 0 ? static_cast<size_t>(result) : 0);
                break;
            }
            case SimOp::kWake:
                woken = true;
                // A wake only latches woken and gets no reply.
                reply = false;
                break;
            case SimOp::kManufacturer:
            case SimOp::kProduct: {
                std::optional<std::u16string> text;
                if (device) {
                    text = op == SimOp::kManufacturer ? device->ManufacturerString()
                                                      : device->ProductString();
                }
                w.U8(text ? 1 : 0).U16Str(text.value_or(std::u16string()));
                break;
            }
            case SimOp::kIdentity:
                PutIdentity(w, keyboard.identity());
                break;
            case SimOp::kInterfaces:
                PutInterfaces(w, keyboard.interfaces());
                break;
            case SimOp::kPlug:
                keyboard.Plug();
                break;
            case SimOp::kUnplug:
                keyboard.Unplug();
                break;
            case SimOp::kPlugged:
                w.U8(keyboard.plugged() ? 1 : 0);
                break;
            case SimOp::kAccessDeniedFlag:
                w.U8(keyboard.access_denied() ? 1 : 0);
                break;
            case SimOp::kNakCommandOnce:
                keyboard.NakCommandOnce(r.U8());
                break;
            case SimOp::kSetSendDelay:
                // The delay is clamped to 0..10000 ms.
                keyboard.SetSendDelayMs(std::clamp(r.I32(), 0, 10000));
                break;
            case SimOp::kSetAccessDenied:
                keyboard.SetAccessDenied(r.U8() != 0);
                break;
            case SimOp::kShownLeds:
                PutShownLeds(w, keyboard.ShownLeds());
                break;
            case SimOp::kLighting:
                PutLighting(w, keyboard.lighting());
                break;
            case SimOp::kSettings:
                PutSettings(w, keyboard.settings());
                break;
            case SimOp::kKeyTable:
                PutKeyTable(w, keyboard.key_table(r.I32()));
                break;
            case SimOp::kMacroMemory:
                PutMacroMemory(w, keyboard.macro_memory());
                break;
            case SimOp::kInterleavings:
                PutInterleavings(w, keyboard.interleavings());
                break;
            case SimOp::kLog:
                PutLog(w, keyboard.log());
                break;
            case SimOp::kPressKey: {
                const int key = r.I32();
                const int layer = r.I32();
                // PressKey is called only when nothing follows the two fields; otherwise the reply
                // is 0.
                w.U8(r.AtEnd() && keyboard.PressKey(key, layer) ? 1 : 0);
                break;
            }
            case SimOp::kInjectInput: {
                std::vector<uint8_t> report = r.Bytes(kSimWireMaxReport);
                if (r.AtEnd()) keyboard.InjectInputReport(std::move(report));
                break;
            }
            case SimOp::kClearLog:
                keyboard.ClearLog();
                break;
            default:
                return;  // not a request of this protocol
        }
        // Reading past the body or leaving bytes unread ends the connection without a reply;
        // whatever the request did to the keyboard has already happened.
        if (!r.AtEnd()) return;  // a request whose fields do not add up
        if (reply && !WriteFrame(fd, w.body())) return;
    }
}

}  // namespace brevant::sim
