/*
 * Gives programs the simulated keyboard served over a Unix socket: each SimConnection is one
 * checked, versioned stream, and its calls run one request and one reply at a time.
 * SharedSimTransport enumerates over a shared control connection and gives each opened interface a
 * SharedSimDevice on a connection of its own. RemoteSimKeyboard forwards the keyboard's calls over
 * the control connection and keeps the last failure's reason. JoinSharedSimulation tries the
 * socket again and again, starting the server as a detached process when none answers and starting
 * it again when it stays silent, until it connects or the wait runs out.
 */
#include "sim/shared_sim_client.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace brevant::sim {

namespace {

// How long a server has to answer a hello, and to pay a reply a woken read still owes.
constexpr int kHelloTimeoutMs = 2000;
// Used only to read the reply a woken read still owes; when it does not arrive in time, the
// connection is marked broken.
constexpr int kOwedReplyTimeoutMs = 2000;
// While waiting for a server to come up: how often to try its socket, and after how long a
// server that was started but does not answer is started again.
constexpr int kJoinRetryMs = 20;
// With kJoinRetryMs at 20, a started server gets about 50 connect attempts before it is started
// again.
constexpr int kRestartAfterMs = 1000;

// Steady clock, so changes to the wall clock cannot move a deadline; only differences between two
// values mean anything.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- SimConnection ----

Result<std::unique_ptr<SimConnection>> SimConnection::Connect(const std::string& path) {
    using R = Result<std::unique_ptr<SimConnection>>;
    // lstat examines the path's own entry, so a symbolic link is not followed here.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        // Both codes let JoinSharedSimulation keep trying; only kRefused makes it stop at once.
        return R::Fail(error == ENOENT ? ErrorCode::kNotFound : ErrorCode::kFailed,
                       "the simulated keyboard's socket " + path +
                           " cannot be examined: " + std::strerror(error));
    }
    // kRefused tells JoinSharedSimulation not to wait or start a server, since retrying cannot
    // help.
    if (const Status own = CheckOwnSocket(path); !own) {
        return R::Fail(ErrorCode::kRefused, own.reason());
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence >= rather than >.
    if (path.size() >= sizeof(address.sun_path)) {
        return R::Fail(ErrorCode::kRefused, "the socket path " + path + " is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return R::Fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // The connection owns the fd from here on, so every failure return below closes it through the
    // destructor.
    std::unique_ptr<SimConnection> connection(new SimConnection(fd, path));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A refused connect or a socket that has vanished reads as "no server", so the joiner
        // starts one.
        const int error = errno;
        // Refused: a socket left behind by a server that has gone.
        return R::Fail(
            error == ECONNREFUSED || error == ENOENT ? ErrorCode::kNotFound : ErrorCode::kFailed,
            "cannot connect to " + path + ": " + std::strerror(error));
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED gives the credentials of the process at the other end of the connected socket;
    // its uid must be our effective uid.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return R::Fail("cannot learn who serves " + path + ": " + std::strerror(errno));
    }
    if (peer.uid != ::geteuid()) {
        return R::Fail(ErrorCode::kRefused, "the socket " + path + " is served by user " +
                                                std::to_string(peer.uid) + ", not by user " +
                                                std::to_string(::geteuid()));
    }
    // The hello reply is exactly a version, this client's id and the server's pid; anything more
    // or less fails the AtEnd check.
    WireWriter hello(SimOp::kHello);
    hello.U32(kSimWireVersion);
    const auto reply = connection->Call(hello, kHelloTimeoutMs);
    if (!reply) return R::Fail("the server at " + path + " did not say hello: " + reply.reason());
    WireReader r(*reply);
    const uint32_t version = r.U32();
    connection->client_ = r.U64();
    connection->server_pid_ = static_cast<int>(r.U32());
    // The fields are read before the check so that the refusal can name the server's process; a
    // short reply also fails here, through AtEnd.
    if (!r.AtEnd() || version != kSimWireVersion) {
        return R::Fail(ErrorCode::kRefused,
                       "the simulated keyboard's server at " + path + " (process " +
                           std::to_string(connection->server_pid_) + ") speaks version " +
                           std::to_string(version) + " of its protocol, not " +
                           std::to_string(kSimWireVersion) +
                           "; it ends by itself a few seconds after its last program");
    }
    return connection;
}

SimConnection::~SimConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<uint8_t>> SimConnection::Call(const WireWriter& request, int timeout_ms,
                                                 int wake_fd) {
    using R = Result<std::vector<uint8_t>>;
    // One lock per connection keeps request and reply pairs from interleaving on the stream; a
    // blocked read holds it for its whole wait, which is why opened interfaces get their own
    // connections.
    std::lock_guard lock(mutex_);
    if (broken_) return R::Fail("the connection to the simulated keyboard at " + path_ + " broke");
    std::vector<uint8_t> body;
    // An earlier read was woken, and the server still sends that read's reply; it is drained into
    // body first so it cannot be taken for this call's reply.
    if (reply_owed_) {
        if (ReadFrame(fd_, body, kSimWireMaxReply, kOwedReplyTimeoutMs) != FrameRead::kOk) {
            broken_ = true;
            return R::Fail("the simulated keyboard at " + path_ + " did not end a woken read");
        }
        reply_owed_ = false;
    }
    if (!WriteFrame(fd_, request.body())) {
        broken_ = true;
        return R::Fail("the simulated keyboard at " + path_ + " has gone: " + std::strerror(errno));
    }
    const FrameRead read = ReadFrame(fd_, body, kSimWireMaxReply, timeout_ms, wake_fd);
    // After a wake the client sends kWake so the server ends the pending read; its reply arrives
    // later and is drained by the next call, so nothing is lost.
    if (read == FrameRead::kWoken) {
        // The server ends the read on the wake and sends its reply, which is read before the
        // next call's.
        if (!WriteFrame(fd_, WireWriter(SimOp::kWake).body())) broken_ = true;
        reply_owed_ = true;
        return R::Fail(kWokenReason);
    }
    if (read != FrameRead::kOk) {
        broken_ = true;
        const char* why = read == FrameRead::kTimedOut   ? "it did not answer in time"
                          : read == FrameRead::kTooLarge ? "its answer was too large"
                          : read == FrameRead::kClosed   ? "it closed the connection"
                                                         : "the connection failed";
        return R::Fail("the simulated keyboard at " + path_ + " failed: " + why);
    }
    // Every reply body begins with the op of its request; a different op means the stream is out
    // of step, so the connection is given up.
    if (WireReader(body).op() != WireReader(request.body()).op()) {
        broken_ = true;
        return R::Fail("the simulated keyboard at " + path_ + " answered another request");
    }
    return body;
}

// ---- the opened interface ----

namespace {

// An interface opened on its own connection; the eventfd lets another thread end a ReadInputReport
// that is waiting for the server.
class SharedSimDevice final : public HidDevice {
  public:
    SharedSimDevice(std::unique_ptr<SimConnection> connection, size_t feature_length)
        : connection_(std::move(connection)),
          feature_length_(feature_length),
          wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SharedSimDevice() override {
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    int SendFeatureReport(const uint8_t* data, size_t length) override {
        // Any failure, whether a call, a bad length or a malformed reply, comes back as -1; the
        // reply holds only the result as an i32.
        if (length == 0 || length > kSimWireMaxReport) return -1;
        WireWriter w(SimOp::kSend);
        w.Bytes(data, length);
        const auto reply = connection_->Call(w);
        if (!reply) return -1;
        WireReader r(*reply);
        const int result = r.I32();
        return r.AtEnd() ? result : -1;
    }

    int GetFeatureReport(uint8_t* data, size_t length) override {
        if (length == 0 || length > kSimWireMaxReport) return -1;
        WireWriter w(SimOp::kGet);
        // The caller's buffer goes along with the length, so the server sees whatever bytes the
        // caller placed there before the read.
        w.U32(static_cast<uint32_t>(length)).Bytes(data, length);
        const auto reply = connection_->Call(w);
        if (!reply) return -1;
        WireReader r(*reply);
        const int result = r.I32();
        const std::vector<uint8_t> report = r.Bytes(kSimWireMaxReport);
        // The report must be exactly the requested length; otherwise nothing is copied and -1 is
        // returned.
        if (!r.AtEnd() || report.size() != length) return -1;
        // As the keyboard left the buffer: a failed read changes nothing in it.
        if (result >= 0 && length > 0) std::memcpy(data, report.data(), length);
        return result;
    }

    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        // Once WakeReader has run, this and every later read on the device returns kInputReadWoken
        // at once; nothing shown clears the flag.
        if (woken_) return kInputReadWoken;
        if (length == 0) return -1;
        WireWriter w(SimOp::kReadInput);
        // The server is asked for at most kSimWireMaxReport bytes even when the buffer is larger.
        w.U32(static_cast<uint32_t>(std::min<size_t>(length, kSimWireMaxReport))).I32(timeout_ms);
        // The server waits timeout_ms itself, and the client allows a call's worth of slack on
        // top: a 500 ms read waits up to 15500 ms before the server is taken for gone; -1 waits
        // without limit.
        const int wait = timeout_ms < 0 ? -1 : timeout_ms + kSimCallTimeoutMs;
        const auto reply = connection_->Call(w, wait, wake_fd_);
        // Any failure after a wake, the kWokenReason one included, is reported as woken rather
        // than as an error.
        if (!reply) return woken_ ? kInputReadWoken : -1;
        WireReader r(*reply);
        const int result = r.I32();
        const std::vector<uint8_t> report = r.Bytes(kSimWireMaxReport);
        // A report shorter than the buffer is fine; only a longer one is refused.
        if (!r.AtEnd() || report.size() > length) return -1;
        // A read that timed out brings no report (and an empty vector may have no storage).
        if (!report.empty()) std::memcpy(data, report.data(), report.size());
        return result;
    }

    // The flag is set before the eventfd write, so a read that starts after this sees the flag
    // even if it misses the event; the write adds 1 to the eventfd counter and its result is
    // ignored.
    void WakeReader() override {
        woken_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    }

    std::optional<std::u16string> ManufacturerString() override {
        return Text(SimOp::kManufacturer);
    }
    std::optional<std::u16string> ProductString() override { return Text(SimOp::kProduct); }
    size_t FeatureReportLength() override { return feature_length_; }

  private:
    // The reply is a presence byte followed by a UTF-16 string; an absent string or a malformed
    // reply both give nullopt.
    std::optional<std::u16string> Text(SimOp op) {
        const auto reply = connection_->Call(WireWriter(op));
        if (!reply) return std::nullopt;
        WireReader r(*reply);
        const bool present = r.U8() != 0;
        std::u16string text = r.U16Str();
        if (!r.AtEnd() || !present) return std::nullopt;
        return text;
    }

    std::unique_ptr<SimConnection> connection_;
    size_t feature_length_;
    int wake_fd_;
    std::atomic<bool> woken_{false};
};

}  // namespace

// ---- SharedSimTransport ----

SharedSimTransport::SharedSimTransport(std::shared_ptr<SimConnection> control)
    : control_(std::move(control)) {}

// The server does the filtering by vendor and product; the reply is a count followed by that many
// entries.
std::vector<HidInterfaceInfo> SharedSimTransport::Enumerate(uint16_t vendor_id,
                                                            uint16_t product_id) {
    WireWriter w(SimOp::kEnumerate);
    w.U16(vendor_id).U16(product_id);
    const auto reply = control_->Call(w);
    if (!reply) return {};
    WireReader r(*reply);
    std::vector<HidInterfaceInfo> list;
    const uint32_t n = r.U32();
    // The loop stops as soon as the reader fails, so a count too large for the reply cannot run
    // on, and AtEnd then rejects the whole list.
    for (uint32_t i = 0; i < n && r.ok(); ++i) list.push_back(GetInterfaceInfo(r));
    if (!r.AtEnd()) return {};
    return list;
}

std::unique_ptr<HidDevice> SharedSimTransport::OpenPath(const std::string& path) {
    // A fresh connection to the control connection's socket, so blocking reads on this interface
    // never hold the control connection's lock.
    auto connection = SimConnection::Connect(control_->path());
    if (!connection) return nullptr;
    WireWriter w(SimOp::kOpen);
    w.Str(path);
    const auto reply = (*connection)->Call(w);
    if (!reply) return nullptr;
    WireReader r(*reply);
    const bool opened = r.U8() != 0;
    const uint32_t feature_length = r.U32();
    // When opening fails, the new connection is dropped here and its socket closed.
    if (!r.AtEnd() || !opened) return nullptr;
    return std::make_unique<SharedSimDevice>(std::move(*connection), feature_length);
}

// Any failure to ask reads as "not denied".
bool SharedSimTransport::AccessDenied(const std::string& path) {
    WireWriter w(SimOp::kAccessDenied);
    w.Str(path);
    const auto reply = control_->Call(w);
    if (!reply) return false;
    WireReader r(*reply);
    const bool denied = r.U8() != 0;
    return r.AtEnd() && denied;
}

// ---- RemoteSimKeyboard ----

RemoteSimKeyboard::RemoteSimKeyboard(std::shared_ptr<SimConnection> connection,
                                     SimIdentity identity)
    : connection_(std::move(connection)), identity_(std::move(identity)) {}

std::unique_ptr<std::vector<uint8_t>> RemoteSimKeyboard::Call(const WireWriter& request) const {
    // The connection call runs outside error_mutex_, which guards only last_error_; a success
    // clears the old reason.
    auto reply = connection_->Call(request);
    std::lock_guard lock(error_mutex_);
    if (!reply) {
        last_error_ = reply.reason();
        return nullptr;
    }
    last_error_.clear();
    // A heap vector lets Parse tell a failed call (null) apart from an empty reply.
    return std::make_unique<std::vector<uint8_t>>(std::move(*reply));
}

std::string RemoteSimKeyboard::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

namespace {

// A reply's structure read with `get`, or the default one when the call failed or the fields do
// not add up.
template <typename T, typename Get>
T Parse(const std::unique_ptr<std::vector<uint8_t>>& reply, Get get) {
    // A failed call, a short reply and trailing fields all give T{}; a caller cannot tell these
    // apart from a real default value.
    if (!reply) return T{};
    WireReader r(*reply);
    T value = get(r);
    return r.AtEnd() ? value : T{};
}

}  // namespace

std::vector<SimInterfaceSpec> RemoteSimKeyboard::interfaces() const {
    return Parse<std::vector<SimInterfaceSpec>>(Call(WireWriter(SimOp::kInterfaces)),
                                                GetInterfaces);
}
void RemoteSimKeyboard::NakCommandOnce(uint8_t code) {
    // The setters ignore the reply; a failure shows only in last_error().
    Call(WireWriter(SimOp::kNakCommandOnce).U8(code));
}
void RemoteSimKeyboard::SetSendDelayMs(int ms) {
    Call(WireWriter(SimOp::kSetSendDelay).I32(ms));
}
void RemoteSimKeyboard::SetAccessDenied(bool denied) {
    Call(WireWriter(SimOp::kSetAccessDenied).U8(denied ? 1 : 0));
}
bool RemoteSimKeyboard::access_denied() const {
    return Parse<bool>(Call(WireWriter(SimOp::kAccessDeniedFlag)),
                       [](WireReader& r) { return r.U8() != 0; });
}
void RemoteSimKeyboard::Unplug() {
    Call(WireWriter(SimOp::kUnplug));
}
void RemoteSimKeyboard::Plug() {
    Call(WireWriter(SimOp::kPlug));
}
bool RemoteSimKeyboard::plugged() const {
    return Parse<bool>(Call(WireWriter(SimOp::kPlugged)),
                       [](WireReader& r) { return r.U8() != 0; });
}
SimShownLeds RemoteSimKeyboard::ShownLeds() const {
    auto reply = Call(WireWriter(SimOp::kShownLeds));
    // A call that fails reads as an unplugged keyboard; a reply that does not parse gives Parse's
    // default instead, with plugged left at its default.
    if (!reply) {
        SimShownLeds dark;
        dark.plugged = false;
        return dark;
    }
    return Parse<SimShownLeds>(reply, GetShownLeds);
}
SimLighting RemoteSimKeyboard::lighting() const {
    return Parse<SimLighting>(Call(WireWriter(SimOp::kLighting)), GetLighting);
}
bool RemoteSimKeyboard::PressKey(int key_index, int layer) {
    // False when the call fails or the reply does not parse, as well as when the server answers
    // no.
    return Parse<bool>(Call(WireWriter(SimOp::kPressKey).I32(key_index).I32(layer)),
                       [](WireReader& r) { return r.U8() != 0; });
}
void RemoteSimKeyboard::InjectInputReport(std::vector<uint8_t> report) {
    Call(WireWriter(SimOp::kInjectInput).Bytes(report));
}
SimSettings RemoteSimKeyboard::settings() const {
    return Parse<SimSettings>(Call(WireWriter(SimOp::kSettings)), GetSettings);
}
SimKeyTable RemoteSimKeyboard::key_table(int layer) const {
    return Parse<SimKeyTable>(Call(WireWriter(SimOp::kKeyTable).I32(layer)), GetKeyTable);
}
SimMacroMemory RemoteSimKeyboard::macro_memory() const {
    return Parse<SimMacroMemory>(Call(WireWriter(SimOp::kMacroMemory)), GetMacroMemory);
}
SimInterleavings RemoteSimKeyboard::interleavings() const {
    return Parse<SimInterleavings>(Call(WireWriter(SimOp::kInterleavings)), GetInterleavings);
}
std::vector<ReportLogEntry> RemoteSimKeyboard::log() const {
    return Parse<std::vector<ReportLogEntry>>(Call(WireWriter(SimOp::kLog)), GetLog);
}
void RemoteSimKeyboard::ClearLog() {
    Call(WireWriter(SimOp::kClearLog));
}

// ---- joining ----

std::string FindSimServerProgram() {
    char exe[4096];
    // readlink does not add a NUL, so only n bytes are used; the spare byte is never written.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        std::string folder(exe, static_cast<size_t>(n));
        // /proc/self/exe is absolute, so this keeps the folder with its slash: "/opt/b/bin/app"
        // becomes "/opt/b/bin/".
        folder.erase(folder.rfind('/') + 1);
        const std::string beside = folder + kSimServerProgram;
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "";
    size_t start = 0;
    // The <= makes the entry after the last colon count; empty entries are skipped, not taken as
    // the current folder: "/usr/bin::/bin" tries "/usr/bin" and then "/bin".
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + kSimServerProgram;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return "";
}

namespace {

// A descriptor number above the standard streams, close-on-exec.
int AboveStandardStreams(int fd) {
    // A pipe end on 0, 1 or 2 would be overwritten when the child points its standard streams at
    // /dev/null; the copy goes to 3 or above and is also close-on-exec, and on failure -1 comes
    // back with the original closed.
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Starts the server detached: a child starts a new session and forks the server, then leaves,
// so the server belongs to no terminal or process group of ours and outlives us. Its standard
// streams are /dev/null and it inherits no other descriptor. Fails when it could not be run.
Status StartDetached(const std::string& program) {
    // The pipe carries an errno back from a failed fork or exec; with close-on-exec, a successful
    // exec closes the server's end without writing anything.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return Status::Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const int report_read = AboveStandardStreams(pipe_fds[0]);
    const int report_write = AboveStandardStreams(pipe_fds[1]);
    if (report_read < 0 || report_write < 0) {
        if (report_read >= 0) ::close(report_read);
        if (report_write >= 0) ::close(report_write);
        return Status::Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    // Everything the children need is made before the fork: after it only calls that are safe
    // in a child of a threaded program are made.
    const char* path = program.c_str();
    // argv is built before fork, because allocating in the child of a threaded program can
    // deadlock.
    char* const argv[] = {const_cast<char*>(path), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report_read);
        ::close(report_write);
        return Status::Fail(std::string("cannot fork: ") + std::strerror(error));
    }
    // The first child leads a new session and exits after forking, so the server is no session
    // leader and is reparented away from us.
    if (child == 0) {
        ::setsid();
        const pid_t server = ::fork();
        if (server != 0) {
            if (server < 0) {
                const int error = errno;
                // A failed second fork sends its errno, and the intermediate child then exits 0
                // either way.
                [[maybe_unused]] const ssize_t n = ::write(report_write, &error, sizeof(error));
            }
            ::_exit(0);
        }
        // Exec keeps the signal mask, so whatever the forking thread had blocked is cleared for
        // the server.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        // Every other descriptor but the report pipe (close-on-exec) is closed.
        if (report_write > 3) ::close_range(3, static_cast<unsigned>(report_write) - 1, 0);
        ::close_range(static_cast<unsigned>(report_write) + 1, ~0U, 0);
        // Leaves the caller's working folder so the long-lived server does not hold it.
        [[maybe_unused]] const int at_root = ::chdir("/");
        ::execv(path, argv);
        // Exec returned, so it failed: its errno goes back to the parent, and 127 ends the child.
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report_write, &error, sizeof(error));
        ::_exit(127);
    }
    ::close(report_write);
    int status = 0;
    // Reaps the short-lived intermediate child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Nothing comes through the pipe once the server runs (its end closed on exec).
    int error = 0;
    ssize_t n;
    // Blocks until a whole errno arrives (failure) or the pipe reaches end of file (exec
    // succeeded); a partial read is treated as success.
    do {
        n = ::read(report_read, &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    ::close(report_read);
    if (n == static_cast<ssize_t>(sizeof(error))) {
        return Status::Fail("cannot start " + program + ": " + std::strerror(error));
    }
    return Status::Ok();
}

}  // namespace

Result<SharedSimulation> JoinSharedSimulation(const JoinOptions& options) {
    using R = Result<SharedSimulation>;
    const Result<std::string> socket = SimSocketPath();
    if (!socket) return R::Fail(socket.status());
    // The deadline runs from entry but is checked only once a start was made, so the first start
    // happens however small wait_ms is.
    const int64_t deadline = NowMs() + options.wait_ms;
    std::string program;
    bool started = false;
    int64_t started_at = 0;
    std::string last_error;
    for (;;) {
        auto connection = SimConnection::Connect(*socket);
        if (connection) {
            std::shared_ptr<SimConnection> control = std::move(*connection);
            const auto identity = control->Call(WireWriter(SimOp::kIdentity));
            // A server that connects but cannot give its identity fails the join without any
            // retry.
            if (!identity) return R::Fail(identity.status());
            WireReader r(*identity);
            SimIdentity id = GetIdentity(r);
            if (!r.AtEnd()) {
                return R::Fail("the simulated keyboard at " + *socket +
                               " gave an identity that does not read");
            }
            SharedSimulation joined;
            joined.socket_path = *socket;
            joined.server_pid = control->server_pid();
            joined.started = started;
            // The transport and the keyboard share the control connection, so their calls wait on
            // its one lock.
            joined.transport = std::make_unique<SharedSimTransport>(control);
            joined.keyboard = std::make_shared<RemoteSimKeyboard>(control, std::move(id));
            return joined;
        }
        // A link, another user's socket or server, a server of another version: never waited
        // out.
        if (connection.code() == ErrorCode::kRefused) return R::Fail(connection.status());
        // Kept so that a final failure can say why the last connect attempt did not work.
        last_error = connection.reason();
        const int64_t now = NowMs();
        if (started && now >= deadline) {
            return R::Fail("the simulated keyboard's server " + program +
                           " was started but did not answer at " + *socket + " within " +
                           std::to_string(options.wait_ms) + " ms (" + last_error + ")");
        }
        // The first failed connect starts the server; after that it is started again each
        // kRestartAfterMs while it stays silent, and a server another program started may answer
        // in the meantime.
        if (!started || now - started_at >= kRestartAfterMs) {
            // The program is looked up once and reused for every later start.
            if (program.empty()) {
                program = options.server_program.empty() ? FindSimServerProgram()
                                                         : options.server_program;
            }
            if (program.empty()) {
                return R::Fail(std::string("no simulated keyboard runs (") + last_error +
                               "), and " + kSimServerProgram +
                               " is neither beside this program nor on PATH to start one");
            }
            // A server that could not be run at all ends the join at once, with the errno passed
            // back through the pipe.
            if (const Status run = StartDetached(program); !run) return R::Fail(run);
            started = true;
            started_at = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kJoinRetryMs));
    }
}

}  // namespace brevant::sim
