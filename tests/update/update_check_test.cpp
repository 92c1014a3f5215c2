// The update check: version comparison, the verdict, the once-a-day rule, and fetching the
// version file from an HTTP server of the test's own on 127.0.0.1.
#include "update/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "platform/settings_key.h"

namespace brevant {
namespace {

TEST(UpdateCheck, CompareVersionsFieldByField) {
    const struct {
        std::u16string other;
        int expected;
    } cases[] = {
        {u"1.0.0.1", 1},   {u"1.0.0.0", 0},     {u"0.9.9.9", -1}, {u"2.0", 2},
        {u"1.0.1", 2},     {u"1.0.0.10", 1},    {u"1.0.0.1x", 1}, {u"1.0.0.x", 0},
        {u"1.0.0.1\n", 1}, {u"1.0.0.0\r\n", 0}, {u"", 2},         {u"9999999999999.0.0.0", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(kOwnVersion, c.other), c.expected)
            << std::string(c.other.begin(), c.other.end());
    }
}

TEST(UpdateCheck, VerdictForEachText) {
    using V = UpdateVerdict;
    const struct {
        bool address_empty;
        std::u16string text;
        V interactive;
        V background;
    } cases[] = {
        {false, u"1.0.0.1", V::kNewerVersion, V::kNewerVersion},
        {false, u"2.0", V::kNewerVersion, V::kNewerVersion},
        {false, u"1.0.0.0", V::kUpToDate, V::kSilent},
        {false, u"0.9.9.9", V::kUpToDate, V::kSilent},
        // Ten characters still count; eleven are never a version.
        {false, u"1.0.0.1000", V::kNewerVersion, V::kNewerVersion},
        {false, u"1.0.0.10000", V::kUpToDate, V::kSilent},
        // Nothing fetched: the user who asked still gets an answer.
        {false, u"", V::kUpToDate, V::kSilent},
        {true, u"", V::kUpToDate, V::kSilent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(JudgeVersionText(c.address_empty, c.text, true), c.interactive);
        EXPECT_EQ(JudgeVersionText(c.address_empty, c.text, false), c.background);
    }
}

TEST(UpdateCheck, BackgroundCheckAtMostOnceADay) {
    const int64_t day = kUpdateCheckIntervalSeconds;
    EXPECT_TRUE(UpdateCheckDue(std::nullopt, 1000));
    EXPECT_FALSE(UpdateCheckDue(1000, 1000 + day - 1));
    EXPECT_TRUE(UpdateCheckDue(1000, 1000 + day));
    EXPECT_TRUE(UpdateCheckDue(1000 + day, 1000));  // the clock went back

    test::TempDir dir;
    SettingsKeyStore settings(dir / "settings.ini");
    EXPECT_FALSE(ReadLastUpdateCheck(settings));
    ASSERT_TRUE(RecordUpdateCheck(settings, 1700000000));
    EXPECT_EQ(ReadLastUpdateCheck(settings), std::optional<int64_t>(1700000000));
    // The language value beside it is not disturbed, and a damaged value counts as none.
    ASSERT_TRUE(settings.SetString(u"SOFTWARE\\Brevant Driver", u"LCID", u"2052"));
    ASSERT_TRUE(settings.SetString(u"SOFTWARE\\Brevant Driver", u"LastUpdateCheck", u"12x"));
    EXPECT_FALSE(ReadLastUpdateCheck(settings));
    EXPECT_EQ(settings.QueryString(u"SOFTWARE\\Brevant Driver", u"LCID"), u"2052");
}

// One HTTP server on 127.0.0.1 that answers every request with the same reply, or holds the
// connection without answering until it is stopped.
class LocalHttpServer {
  public:
    LocalHttpServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::pipe(stop_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LocalHttpServer() {
        ::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    std::u16string Address() const {
        const std::string a = "http://127.0.0.1:" + std::to_string(port_) + "/updates/";
        return std::u16string(a.begin(), a.end());
    }
    std::string RequestLine() {
        std::lock_guard lock(mutex_);
        return request_line_;
    }

  private:
    bool WaitReadable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return ::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0;
    }
    void Serve() {
        while (WaitReadable(listener_)) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(client)) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, size_t(got));
            }
            {
                std::lock_guard lock(mutex_);
                request_line_ = request.substr(0, request.find("\r\n"));
            }
            if (hold_) {
                WaitReadable(stop_[0]);  // until the test ends
            } else {
                ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }
    std::string reply_;
    bool hold_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    std::string request_line_;
    std::thread thread_;
};

std::string Reply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdateCheck, AgainstALocalServer) {
    using V = UpdateVerdict;
    const FetchTimeouts quick{2000, 300};
    const struct {
        const char* name;
        std::string reply;
        bool hold;
        V interactive;
        V background;
        std::u16string version;
    } cases[] = {
        {"newer", Reply("200 OK", "1.0.0.1\r\n"), false, V::kNewerVersion, V::kNewerVersion,
         u"1.0.0.1\r\n"},
        {"same", Reply("200 OK", "1.0.0.0"), false, V::kUpToDate, V::kSilent, u""},
        {"malformed", Reply("200 OK", "<html>not found</html>"), false, V::kUpToDate, V::kSilent,
         u""},
        {"zero byte", Reply("200 OK", std::string("1.0.0.2\0junk", 12)), false, V::kNewerVersion,
         V::kNewerVersion, u"1.0.0.2"},
        {"missing", Reply("404 Not Found", "1.0.0.9"), false, V::kCheckFailed, V::kSilent, u""},
        {"slow beyond the time-out", "", true, V::kCheckFailed, V::kSilent, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.reply, c.hold);
        const UpdateCheckOutcome asked = RunUpdateCheck(server.Address(), true, quick);
        EXPECT_EQ(asked.verdict, c.interactive) << asked.error;
        EXPECT_EQ(asked.version, c.version);
        EXPECT_EQ(server.RequestLine(), "GET /updates/version.txt HTTP/1.1");
        EXPECT_EQ(RunUpdateCheck(server.Address(), false, quick).verdict, c.background);
    }
}

TEST(UpdateCheck, FetchFailuresSayWhy) {
    const FetchTimeouts quick{2000, 300};
    LocalHttpServer slow("", true);
    const std::u16string address = slow.Address();
    const FetchResult late = FetchText(std::string(address.begin(), address.end()) + "v", quick);
    EXPECT_EQ(late.code, FetchCode::kFailed);
    EXPECT_TRUE(late.text.empty());
    EXPECT_NE(late.error.find("imed out"), std::string::npos) << late.error;
    // No network access at all for an empty address.
    EXPECT_EQ(RunUpdateCheck(u"", true, quick).verdict, UpdateVerdict::kUpToDate);
    // A host that does not resolve: the user who asked is told so, not that all is up to date.
    const UpdateCheckOutcome nowhere = RunUpdateCheck(u"http://updates.invalid/", true, quick);
    EXPECT_EQ(nowhere.verdict, UpdateVerdict::kCheckFailed);
    EXPECT_NE(nowhere.error.find("esolv"), std::string::npos) << nowhere.error;
    EXPECT_EQ(RunUpdateCheck(u"http://updates.invalid/", false, quick).verdict,
              UpdateVerdict::kSilent);
    EXPECT_EQ(FetchText("file:///etc/passwd", quick).code, FetchCode::kFailed);
}

}  // namespace
}  // namespace brevant
