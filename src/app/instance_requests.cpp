/*
 * Encodes and decodes the frames of the instance-socket protocol and carries out the asking side.
 * Each encoder writes a little-endian u32 length and then the body. The decoders run Frame to
 * check the bound and whether the frame is complete, then read the body with Reader and require
 * every byte to be used. Ask checks the socket file, connects, sends the whole request and
 * collects bytes until DecodeReply yields a reply or the time budget runs out. AskWindowToRun
 * closes the connection after the reply; AskWindowToServe keeps it as a ServeLease when the window
 * program accepted.
 */
#include "app/instance_requests.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/paths.h"

namespace brevant {
namespace {

void PutU32(std::string& out, uint32_t v) {
    // Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
    PutU32(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

// Reads from a frame's body, failing (not overrunning) past its end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U8(uint8_t& v) {
        // at_ never passes the size, so the subtraction cannot wrap.
        if (bytes_.size() - at_ < 1) return false;
        v = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool U32(uint32_t& v) {
        if (bytes_.size() - at_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Text(std::string& text) {
        uint32_t length = 0;
        // The length is checked against what is left before anything is copied, so a huge length
        // fails instead of reading past the end.
        if (!U32(length) || bytes_.size() - at_ < length) return false;
        text.assign(bytes_.substr(at_, length));
        at_ += length;
        return true;
    }
    // Decoders call this last, so trailing bytes make a frame malformed.
    bool done() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// The body of the frame at the start of bytes: nullopt while incomplete.
Result<std::optional<std::string_view>> Frame(std::string_view bytes, size_t bound, size_t* used) {
    using R = Result<std::optional<std::string_view>>;
    // Fewer than 4 bytes cannot hold the length yet: the caller reads more and asks again.
    if (bytes.size() < 4) return std::optional<std::string_view>();
    uint32_t length = 0;
    Reader(bytes.substr(0, 4)).U32(length);
    // The bound is checked as soon as the length is known, so an oversized frame fails without
    // waiting for its body.
    if (length > bound) {
        return R::Fail("a frame of " + std::to_string(length) + " bytes is over the bound of " +
                       std::to_string(bound));
    }
    // For example, a length of 10 with 9 bytes after the prefix is still incomplete.
    if (bytes.size() - 4 < length) return std::optional<std::string_view>();
    // used counts the 4-byte prefix too, so the caller can drop that many bytes and find the next
    // frame.
    if (used != nullptr) *used = 4 + length;
    return std::optional<std::string_view>(bytes.substr(4, length));
}

// Monotonic time, so a change of the wall clock cannot shorten or stretch the wait for an answer.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::string InstanceSocketPath() {
    return RuntimeFilePath(std::string(kApplicationName) + ".socket").value_or(std::string());
}

std::string EncodeRunRequest(const ForwardedCommand& command) {
    std::string body;
    body += static_cast<char>(command.simulated ? 1 : 0);
    // No device is sent as -1, which becomes 0xFFFFFFFF on the wire.
    PutU32(body, static_cast<uint32_t>(command.device.value_or(-1)));
    PutU32(body, static_cast<uint32_t>(command.words.size()));
    for (const auto& word : command.words) PutText(body, word);
    std::string out = kRunRequestLine;
    PutU32(out, static_cast<uint32_t>(body.size()));
    // The "run" line comes before the frame's length, so the frame starts right after the line.
    return out + body;
}

Result<std::optional<ForwardedCommand>> DecodeRunFrame(std::string_view bytes, size_t* used) {
    using R = Result<std::optional<ForwardedCommand>>;
    auto frame = Frame(bytes, kMaxRequestBytes, used);
    if (!frame) return R::Fail(frame.status());
    if (!*frame) return std::optional<ForwardedCommand>();
    Reader in(**frame);
    ForwardedCommand command;
    uint8_t simulated = 0;
    uint32_t device = 0, count = 0;
    if (!in.U8(simulated) || simulated > 1 || !in.U32(device) || !in.U32(count)) {
        return R::Fail("a malformed command");
    }
    command.simulated = simulated == 1;
    // 0xFFFFFFFF reads back as -1, so the device stays unset; any negative value is treated as
    // none given.
    if (static_cast<int32_t>(device) >= 0) command.device = static_cast<int32_t>(device);
    for (uint32_t i = 0; i < count; ++i) {
        std::string word;
        if (!in.Text(word)) return R::Fail("a malformed command");
        command.words.push_back(std::move(word));
    }
    // Bytes left after the last word make the whole command malformed.
    if (!in.done()) return R::Fail("a malformed command");
    return std::optional<ForwardedCommand>(std::move(command));
}

std::string EncodeReply(const ForwardedReply& reply) {
    std::string body;
    body += static_cast<char>(reply.declined ? 1 : 0);
    PutU32(body, static_cast<uint32_t>(reply.exit_code));
    // The texts are cut to fit the bound rather than lost.
    const size_t room = kMaxReplyBytes - 16;
    const std::string_view out = std::string_view(reply.out).substr(0, room);
    PutText(body, out);
    // err only gets what out left over: with out filling room, err is sent empty.
    PutText(body, std::string_view(reply.err).substr(0, room - out.size()));
    std::string framed;
    PutU32(framed, static_cast<uint32_t>(body.size()));
    return framed + body;
}

Result<std::optional<ForwardedReply>> DecodeReply(std::string_view bytes) {
    using R = Result<std::optional<ForwardedReply>>;
    // A reply frame has no name line, so it starts right at the first byte.
    auto frame = Frame(bytes, kMaxReplyBytes, nullptr);
    if (!frame) return R::Fail(frame.status());
    if (!*frame) return std::optional<ForwardedReply>();
    Reader in(**frame);
    ForwardedReply reply;
    uint8_t declined = 0;
    uint32_t code = 0;
    if (!in.U8(declined) || declined > 1 || !in.U32(code) || !in.Text(reply.out) ||
        !in.Text(reply.err) || !in.done()) {
        return R::Fail("a malformed answer");
    }
    reply.declined = declined == 1;
    reply.exit_code = static_cast<int32_t>(code);
    return std::optional<ForwardedReply>(std::move(reply));
}

namespace {

// Connects to the window program's socket, sends the request and waits at most budget_ms for
// its answer. The connection is handed back open in `kept` (or closed when kept is null).
Result<ForwardedReply> Ask(const std::string& socket_path, const std::string& request,
                           int budget_ms, ServeLease* kept) {
    using R = Result<ForwardedReply>;
    struct stat st {};
    // lstat, not stat: a link is seen as itself and refused below rather than followed.
    if (::lstat(socket_path.c_str(), &st) != 0) {
        return R::Fail(ErrorCode::kNotFound, "no window program listens at " + socket_path);
    }
    if (S_ISLNK(st.st_mode)) return R::Fail("refused " + socket_path + ": it is a link");
    if (!S_ISSOCK(st.st_mode)) {
        return R::Fail(ErrorCode::kNotFound, "no window program listens at " + socket_path);
    }
    // Only a socket owned by the effective user is used.
    if (st.st_uid != ::geteuid()) {
        return R::Fail("refused " + socket_path + ": it belongs to user " +
                       std::to_string(st.st_uid));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path.
    if (socket_path.size() >= sizeof(address.sun_path)) {
        return R::Fail("the socket path " + socket_path + " is too long");
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return R::Fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // The lease closes the descriptor on every early return below.
    ServeLease connection(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // A socket file left by a window program that ended.
        return R::Fail(ErrorCode::kNotFound, "no window program listens at " + socket_path);
    }
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL: when the window program has closed, send reports EPIPE instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // An interrupted send is tried again; 0 or another error is a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            return R::Fail(std::string("the window program did not take the command: ") +
                           std::strerror(errno));
        }
        sent += static_cast<size_t>(n);
    }
    const int64_t deadline = NowMs() + budget_ms;
    std::string answer;
    char buffer[65536];
    for (;;) {
        // Decoding runs before each wait, so a reply already complete is taken without another
        // poll; the first pass sees no bytes and yields nothing yet.
        auto reply = DecodeReply(answer);
        if (!reply) return R::Fail("the window program's answer: " + reply.reason());
        if (*reply) {
            // Only a caller that asks for it keeps the connection open; otherwise it closes when
            // this returns.
            if (kept != nullptr) *kept = std::move(connection);
            return std::move(**reply);
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            // Whole seconds are shown: a budget of 2500 ms reads "2 s".
            return R::Fail("the window program did not answer within " +
                           std::to_string(budget_ms / 1000) +
                           " s; the command may have been carried out in part");
        }
        pollfd p{fd, POLLIN, 0};
        // The wait is cut into slices of at most one second, and the time left is worked out again
        // after each slice.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            return R::Fail(std::string("waiting for the window program: ") + std::strerror(errno));
        }
        // A timeout or an interrupted poll goes back to the deadline check.
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // recv returning 0 means the window program closed the connection before a full reply
        // came.
        if (n <= 0) {
            return R::Fail(
                "the window program ended before it answered; the command may have been carried "
                "out in part");
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

Result<ForwardedReply> AskWindowToRun(const std::string& socket_path,
                                      const ForwardedCommand& command, int budget_ms) {
    return Ask(socket_path, EncodeRunRequest(command), budget_ms, nullptr);
}

ServeLease::~ServeLease() {
    // A default lease (-1) owns nothing and closes nothing.
    if (fd_ >= 0) ::close(fd_);
}

ServeLease& ServeLease::operator=(ServeLease&& other) noexcept {
    if (this != &other) {
        // The lease's own connection is closed before it takes the other one; assigning an empty
        // lease therefore just closes it.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string EncodeServeRequest(const ServeRequest& request) {
    std::string body;
    body += static_cast<char>(request.simulated ? 1 : 0);
    // The address travels with its length, so an empty address means the default one.
    PutText(body, request.listen);
    std::string out = kServeRequestLine;
    PutU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

Result<std::optional<ServeRequest>> DecodeServeFrame(std::string_view bytes, size_t* used) {
    using R = Result<std::optional<ServeRequest>>;
    auto frame = Frame(bytes, kMaxRequestBytes, used);
    if (!frame) return R::Fail(frame.status());
    if (!*frame) return std::optional<ServeRequest>();
    Reader in(**frame);
    ServeRequest request;
    uint8_t simulated = 0;
    // The frame must end right after the address.
    if (!in.U8(simulated) || simulated > 1 || !in.Text(request.listen) || !in.done()) {
        return R::Fail("a malformed serve request");
    }
    request.simulated = simulated == 1;
    return std::optional<ServeRequest>(std::move(request));
}

Result<ServeAnswer> AskWindowToServe(const std::string& socket_path, const ServeRequest& request,
                                     int budget_ms) {
    ServeAnswer answer;
    // The lease is filled only when a full reply arrived.
    auto reply = Ask(socket_path, EncodeServeRequest(request), budget_ms, &answer.lease);
    if (!reply) return Result<ServeAnswer>::Fail(reply.status());
    answer.reply = std::move(*reply);
    // A declined or failed serve drops the connection at once, so only an accepted serve keeps it
    // open.
    if (answer.reply.declined || answer.reply.exit_code != 0) answer.lease = ServeLease();
    return answer;
}

}  // namespace brevant
