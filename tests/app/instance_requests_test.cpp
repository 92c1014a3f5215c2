// What brevantctl and the window program say to each other over the instance socket.
#include "app/instance_requests.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "common/test_support.h"

namespace brevant {
namespace {

TEST(InstanceRequests, CommandsAndAnswersGoOverWholeAndNotBeforeTheyAreWhole) {
    ForwardedCommand command;
    command.simulated = true;
    command.device = 2;
    // The words hold a space, non-ASCII UTF-8 bytes and an empty word, so encoding must carry all
    // of these unchanged.
    command.words = {"import", "macro", "/home/a b/\xc3\xa9t\xc3\xa9.xml", ""};
    const std::string request = EncodeRunRequest(command);
    // A run request starts with the kRunRequestLine text, and DecodeRunFrame reads only what
    // follows it.
    ASSERT_EQ(request.rfind(kRunRequestLine, 0), 0u);
    const std::string frame = request.substr(std::strlen(kRunRequestLine));
    // Every proper prefix of the frame must decode as ok but empty, meaning "wait for more bytes",
    // never as an error or as a command.
    for (size_t cut = 0; cut < frame.size(); ++cut) {
        const auto partial = DecodeRunFrame(frame.substr(0, cut), nullptr);
        ASSERT_TRUE(partial.ok()) << cut;
        EXPECT_FALSE(*partial) << "decoded from " << cut << " of " << frame.size() << " bytes";
    }
    size_t used = 0;
    // Bytes after the frame are not consumed: used gives the frame's own length, so a reader can
    // keep what follows.
    const auto whole = DecodeRunFrame(frame + "more", &used);
    ASSERT_TRUE(whole.ok() && *whole);
    EXPECT_EQ(**whole, command);
    EXPECT_EQ(used, frame.size());
    // A command with no device set must also survive the round trip unchanged.
    ForwardedCommand none;  // no device given
    none.words = {"keys", "upload"};
    const auto decoded =
        DecodeRunFrame(EncodeRunRequest(none).substr(std::strlen(kRunRequestLine)), nullptr);
    ASSERT_TRUE(decoded.ok() && *decoded);
    EXPECT_EQ(**decoded, none);

    ForwardedReply reply;
    reply.exit_code = 2;
    reply.out = "line\n";
    // A 100000-byte error text checks that a long reply still decodes whole.
    reply.err = std::string(100000, 'e');
    const auto answer = DecodeReply(EncodeReply(reply));
    ASSERT_TRUE(answer.ok() && *answer);
    EXPECT_EQ(**answer, reply);
}

TEST(InstanceRequests, AFrameThatDoesNotAddUpOrIsTooLongIsRefused) {
    // Little-endian 32-bit encoding, as the frames write lengths and counts; for example 2 becomes
    // the bytes 02 00 00 00.
    const auto u32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    };
    // A frame is its body's length in four bytes, then the body.
    const auto framed = [&](const std::string& body) { return u32(body.size()) + body; };
    // Each body below is a flag byte, a four-byte field, a word count, then each word as its
    // length and bytes; each case breaks one rule.
    struct Case {
        const char* what;
        std::string frame;
    } cases[] = {
        {"over the bound", u32(kMaxRequestBytes + 1)},
        {"more words said than given", framed(std::string(1, '\0') + u32(0xFFFFFFFF) + u32(2) +
                                              u32(1) + "a")},
        {"a word longer than the frame", framed(std::string(1, '\0') + u32(0xFFFFFFFF) + u32(1) +
                                                u32(1000) + "abc")},
        {"bytes after the words", framed(std::string(1, '\0') + u32(0xFFFFFFFF) + u32(0) + "x")},
        {"a flag that is no flag", framed(std::string(1, '\7') + u32(0xFFFFFFFF) + u32(0))},
    };
    // Each case must be an error, not the ok-but-empty answer that a frame cut short gets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DecodeRunFrame(c.frame, nullptr).ok());
    }
    // A reply whose stated length is above kMaxReplyBytes is refused from its length field alone.
    EXPECT_FALSE(DecodeReply(u32(kMaxReplyBytes + 1)).ok());
}

TEST(InstanceRequests, AServeRequestGoesOverWholeAndAMalformedOneIsRefused) {
    const auto u32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    };
    // The two requests differ in both the flag and the address text; each must come back equal.
    for (const ServeRequest& request :
         {ServeRequest{true, ""}, ServeRequest{false, "[::1]:6742"}}) {
        const std::string bytes = EncodeServeRequest(request);
        ASSERT_EQ(bytes.rfind(kServeRequestLine, 0), 0u);
        const std::string frame = bytes.substr(std::strlen(kServeRequestLine));
        // As with run frames, every proper prefix decodes as ok but empty.
        for (size_t cut = 0; cut < frame.size(); ++cut) {
            const auto partial = DecodeServeFrame(frame.substr(0, cut), nullptr);
            ASSERT_TRUE(partial.ok() && !*partial) << cut;
        }
        size_t used = 0;
        const auto whole = DecodeServeFrame(frame, &used);
        ASSERT_TRUE(whole.ok() && *whole);
        EXPECT_EQ(**whole, request);
        EXPECT_EQ(used, frame.size());
    }
    const auto framed = [&](const std::string& body) { return u32(body.size()) + body; };
    // The refused frames are a length over kMaxRequestBytes, a flag byte of 2, a text length of 50
    // with only 11 bytes behind it, and a stray byte after an empty text.
    for (const std::string& malformed :
         {u32(kMaxRequestBytes + 1), framed(std::string(1, '\2') + u32(0)),
          framed(std::string(1, '\1') + u32(50) + "127.0.0.1:1"),
          framed(std::string(1, '\0') + u32(0) + "x")}) {
        EXPECT_FALSE(DecodeServeFrame(malformed, nullptr).ok());
    }
}

// A window program of the test's own at a socket path: it reads the request, then does `then`
// with the connection.
class FakeWindow {
  public:
    // The socket is bound and listening before the thread starts, so a client connecting right
    // after construction finds it.
    FakeWindow(const std::string& path, std::function<void(int fd, const std::string&)> then) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        // The thread serves one connection only.
        thread_ = std::thread([this, then] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // Reads until a whole run frame has arrived after the request line, or the peer
            // closes, so `then` sees the complete request.
            for (;;) {
                const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
                const auto frame = DecodeRunFrame(
                    std::string_view(request).substr(std::strlen(kRunRequestLine)), nullptr);
                if (frame.ok() && *frame) break;
            }
            then(client, request);
            ::close(client);
        });
    }
    // The thread is joined before the listening socket it accepts on is closed.
    ~FakeWindow() {
        thread_.join();
        ::close(fd_);
    }

  private:
    int fd_ = -1;
    std::thread thread_;
};

TEST(InstanceRequests, BrevantctlTakesTheAnswerOrSaysTheWindowProgramWentAway) {
    test::TempDir dir;
    ForwardedCommand command;
    command.words = {"keys", "upload"};
    const std::string path = dir / "socket";

    // With nothing at the path, AskWindowToRun answers kNotFound, which brevantctl takes as no
    // window program running.
    auto nothing = AskWindowToRun(path, command, 1000);
    EXPECT_TRUE(nothing.status().Is(ErrorCode::kNotFound)) << nothing.reason();

    {
        ForwardedReply reply;
        reply.exit_code = 3;
        reply.out = "done\n";
        // The fake checks the exact bytes brevantctl sent, then answers with a whole reply.
        FakeWindow window(path, [&](int fd, const std::string& request) {
            EXPECT_EQ(request, EncodeRunRequest(command));
            const std::string bytes = EncodeReply(reply);
            EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        });
        const auto answered = AskWindowToRun(path, command, 5000);
        ASSERT_TRUE(answered.ok()) << answered.reason();
        EXPECT_EQ(*answered, reply);
    }
    ::unlink(path.c_str());
    {
        // Killed while brevantctl waits: half an answer, then the connection ends.
        FakeWindow window(path, [](int fd, const std::string&) {
            // Six bytes of a reply, then the connection closes. brevantctl must report the early
            // end, not a missing window.
            const std::string half = EncodeReply(ForwardedReply{}).substr(0, 6);
            ::send(fd, half.data(), half.size(), 0);
        });
        const auto ended = AskWindowToRun(path, command, 5000);
        EXPECT_FALSE(ended.ok());
        EXPECT_FALSE(ended.status().Is(ErrorCode::kNotFound)) << "not taken for no window";
        EXPECT_NE(ended.reason().find("ended before it answered"), std::string::npos)
            << ended.reason();
    }
    ::unlink(path.c_str());
    // A symlink at the socket path is refused with an "is a link" reason, although its target does
    // not exist.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
    const auto linked = AskWindowToRun(path, command, 1000);
    EXPECT_FALSE(linked.ok());
    EXPECT_NE(linked.reason().find("is a link"), std::string::npos) << linked.reason();
}

}  // namespace
}  // namespace brevant
