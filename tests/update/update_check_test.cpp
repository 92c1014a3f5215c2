// The update check: version comparison, the verdict, the once-a-day rule, and fetching the
// version file from an HTTP server of the test's own on 127.0.0.1.
#include "update/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "platform/brevant_version.h"
#include "platform/settings_key.h"
#include "platform/utf.h"

namespace brevant {
namespace {

// The dot-separated fields of a version, as written.
std::vector<std::u16string> FieldsOf(std::u16string_view version) {
    std::vector<std::u16string> fields(1);
    for (char16_t c : version) {
        if (c == u'.') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The program's own version with one field (counted from 0) moved by `by`.
std::u16string OwnWith(size_t field, int by) {
    std::string text;
    const auto fields = FieldsOf(kOwnVersion);
    for (size_t i = 0; i < fields.size(); ++i) {
        const int value = std::stoi(Utf16ToUtf8(fields[i])) + (i == field ? by : 0);
        text += (i == 0 ? "" : ".") + std::to_string(value);
    }
    return Utf8ToUtf16(text);
}
// The version after the program's own: its last field one more.
std::u16string NextVersion() {
    return OwnWith(3, 1);
}
// A version before the program's own: its last field that is not 0 one less.
std::u16string EarlierVersion() {
    const auto fields = FieldsOf(kOwnVersion);
    for (size_t field = fields.size(); field-- > 0;) {
        if (std::stoi(Utf16ToUtf8(fields[field])) > 0) return OwnWith(field, -1);
    }
    ADD_FAILURE() << "no version comes before " << Utf16ToUtf8(kOwnVersion);
    return u"";
}
// `version` written in `length` characters: leading zeros in its last field keep its value.
std::u16string WithLength(std::u16string version, size_t length) {
    if (version.size() < length) {
        version.insert(version.rfind(u'.') + 1, length - version.size(), u'0');
    }
    EXPECT_EQ(version.size(), length) << Utf16ToUtf8(version);
    return version;
}

TEST(UpdateCheck, OwnVersionIsTheProgramVersionInFourFields) {
    // The version shown, then ".0" fields up to four: the form of a published version, which
    // is compared only with a version of as many fields.
    const std::u16string shown = Utf8ToUtf16(kProgramVersion);
    ASSERT_TRUE(kOwnVersion.starts_with(shown)) << Utf16ToUtf8(kOwnVersion);
    for (std::u16string_view rest = kOwnVersion.substr(shown.size()); !rest.empty();
         rest.remove_prefix(2)) {
        ASSERT_TRUE(rest.starts_with(u".0")) << Utf16ToUtf8(kOwnVersion);
    }
    const auto fields = FieldsOf(kOwnVersion);
    EXPECT_EQ(fields.size(), 4u) << Utf16ToUtf8(kOwnVersion);
    for (const auto& field : fields) {
        EXPECT_FALSE(field.empty()) << Utf16ToUtf8(kOwnVersion);
        EXPECT_TRUE(std::ranges::all_of(field, [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            << Utf16ToUtf8(kOwnVersion);
    }
    EXPECT_EQ(CompareVersions(kOwnVersion, kOwnVersion), 0);
}

TEST(UpdateCheck, CompareVersionsFieldByField) {
    const struct {
        std::u16string own;
        std::u16string other;
        int expected;
    } cases[] = {
        {u"1.0.0.0", u"1.0.0.1", 1},
        {u"1.0.0.0", u"1.0.0.0", 0},
        {u"1.0.0.0", u"0.9.9.9", -1},
        {u"1.0.1.0", u"1.0.0.9", -1},
        {u"1.0.1.0", u"1.1.0.0", 1},
        // A different number of fields is no comparison, whatever the values.
        {u"1.0.0.0", u"2.0", 2},
        {u"1.0.1.0", u"1.0.1", 2},
        {u"1.0.1", u"1.0.1.0", 2},
        {u"1.0.0.0", u"", 2},
        // Numbers, not text; a field reads as its leading digits.
        {u"1.0.0.9", u"1.0.0.10", 1},
        {u"1.0.0.0", u"1.0.0.1x", 1},
        {u"1.0.0.0", u"1.0.0.x", 0},
        {u"1.0.0.0", u"1.0.0.1\n", 1},
        {u"1.0.0.0", u"1.0.0.0\r\n", 0},
        {u"1.0.0.0", u"9999999999999.0.0.0", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.own, c.other), c.expected)
            << Utf16ToUtf8(c.own) << " against " << Utf16ToUtf8(c.other);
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
        {false, NextVersion(), V::kNewerVersion, V::kNewerVersion},
        {false, OwnWith(0, 1), V::kNewerVersion, V::kNewerVersion},
        {false, u"2.0", V::kNewerVersion, V::kNewerVersion},
        {false, std::u16string(kOwnVersion), V::kUpToDate, V::kSilent},
        {false, EarlierVersion(), V::kUpToDate, V::kSilent},
        // Ten characters still count; eleven are never a version.
        {false, WithLength(NextVersion(), 10), V::kNewerVersion, V::kNewerVersion},
        {false, WithLength(NextVersion(), 11), V::kUpToDate, V::kSilent},
        // Nothing fetched: the user who asked still gets an answer.
        {false, u"", V::kUpToDate, V::kSilent},
        {true, u"", V::kUpToDate, V::kSilent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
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
    const std::string next = Utf16ToUtf8(NextVersion());
    const struct {
        const char* name;
        std::string reply;
        bool hold;
        V interactive;
        V background;
        std::u16string version;
    } cases[] = {
        {"newer", Reply("200 OK", next + "\r\n"), false, V::kNewerVersion, V::kNewerVersion,
         Utf8ToUtf16(next + "\r\n")},
        {"same", Reply("200 OK", Utf16ToUtf8(kOwnVersion)), false, V::kUpToDate, V::kSilent, u""},
        {"malformed", Reply("200 OK", "<html>not found</html>"), false, V::kUpToDate, V::kSilent,
         u""},
        {"zero byte", Reply("200 OK", next + std::string("\0junk", 5)), false, V::kNewerVersion,
         V::kNewerVersion, Utf8ToUtf16(next)},
        {"missing", Reply("404 Not Found", next), false, V::kCheckFailed, V::kSilent, u""},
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
