// The lighting server against a client nobody here wrote: the published Node client library
// (tests/openrgb/node, installed by the test set-up) driving a keyboard served without a window
// over the simulated keyboard. Each run of node is one scenario of node/client.mjs; it says what
// it did as one line of JSON, and the test looks at the keyboard and the store.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/lighting_use_cases.h"
#include "served_keyboard.h"

// Handed to the spawned node, so the child sees the test's environment.
extern char** environ;

namespace brevant {
namespace {

using test::ServedKeyboardTest;
using test::WaitUntil;

// One run of node with client.mjs; its standard output is read line by line.
class NodeClient {
  public:
    // The port and the scenario words follow client.mjs as arguments. SetUp skips the test when
    // either variable is missing, so both are set when a client is built.
    NodeClient(uint16_t port, const std::vector<std::string>& scenario) {
        const char* node = std::getenv("BREVANT_NODE");
        const char* folder = std::getenv("BREVANT_NODE_FOLDER");
        std::vector<std::string> argv = {node, std::string(folder) + "/client.mjs",
                                         std::to_string(port)};
        argv.insert(argv.end(), scenario.begin(), scenario.end());
        int out[2];
        // Both pipe ends close on exec. If the pipe fails, the object has no process and no
        // output, and Line returns nothing.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Duplicates the write end onto the child's standard output; a dup2 copy does not inherit
        // close-on-exec, so only fd 1 survives into node.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // pid_ −1 marks a failed spawn, so Wait and Kill do nothing.
        if (::posix_spawn(&pid_, node, &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // With the parent's write end closed just above, only node holds it, so reads reach end of
        // file when node exits.
        out_ = out[0];
    }
    // Kills before closing, so a node still running is reaped, not left behind.
    ~NodeClient() {
        Kill();
        if (out_ >= 0) ::close(out_);
    }
    NodeClient(const NodeClient&) = delete;
    NodeClient& operator=(const NodeClient&) = delete;

    // The next line it prints; none once it ended or after 20 s.
    std::optional<std::string> Line() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // A whole line already buffered is returned first; text after the last newline stays
            // for the next call.
            if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // No time left, or no pipe because the constructor failed.
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // A timeout or interrupted poll loops back, and the deadline check above then ends the
            // wait.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof(chunk));
            // End of file or a read error; a trailing partial line without a newline is never
            // returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // Its exit status once it ended by itself (at most 20 s); -1 otherwise.
    int Wait() {
        // Checks with WNOHANG every 10 ms, 2,000 times, about 20 s; a death by signal gives −1, as
        // does a process still running.
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -1;
    }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The blocking waitpid above reaps the killed child, and −1 keeps the destructor from
        // killing again.
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    // Bytes read but not yet returned as a line.
    std::string buffer_;
};

// A JSON string as JSON.stringify writes it, for the names we give.
std::string Quoted(const std::string& text) {
    // Escapes only double quote and backslash.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class NodeClientTest : public ServedKeyboardTest {
  protected:
    // Skips before the base SetUp, so no keyboard is served when node or the client library is
    // missing.
    void SetUp() override {
        const char* node = std::getenv("BREVANT_NODE");
        const char* folder = std::getenv("BREVANT_NODE_FOLDER");
        if (node == nullptr || folder == nullptr ||
            !std::filesystem::exists(std::string(folder) + "/node_modules/openrgb-sdk")) {
            GTEST_SKIP() << "the Node client library is not installed (the test set-up, npm ci in "
                         << (folder != nullptr ? folder : "the build folder") << ", did not run)";
        }
        ServedKeyboardTest::SetUp();
    }
    // An ASSERT here returns only from this helper, so callers wrap Run in ASSERT_NO_FATAL_FAILURE
    // to stop the test.
    void Run(NodeClient& client, const std::string& expected) {
        const auto line = client.Line();
        ASSERT_TRUE(line.has_value()) << "node said nothing";
        ASSERT_NE(line->find(expected), std::string::npos) << *line;
    }
};

TEST_F(NodeClientTest, ReadsTheKeyboardItsKeysAndItsModes) {
    NodeClient client(server_.port(), {"read"});
    const auto line = client.Line();
    ASSERT_TRUE(line.has_value());
    // Builds the expected arrays from the served controller in order, so the match checks the
    // order of names, not only their text.
    const SdkController c = backend_.Controllers().at(0);
    std::string leds = "\"leds\":[";
    for (size_t i = 0; i < c.leds.size(); ++i) leds += (i ? "," : "") + Quoted(c.leds[i].name);
    std::string modes = "\"modes\":[";
    for (size_t i = 0; i < c.modes.size(); ++i) modes += (i ? "," : "") + Quoted(c.modes[i].name);
    EXPECT_NE(line->find("\"count\":1,\"protocol\":5,"), std::string::npos) << *line;
    EXPECT_NE(line->find("\"location\":\"simulated\""), std::string::npos) << *line;
    EXPECT_NE(line->find(leds + "]"), std::string::npos) << *line;
    EXPECT_NE(line->find(modes + "]"), std::string::npos) << *line;
    EXPECT_EQ(c.modes.size(), 20u);
    EXPECT_EQ(client.Wait(), 0);
}

TEST_F(NodeClientTest, PaintsEveryKeyAndSwitchesAndSavesEffects) {
    {
        // The keyboard reports the streamed colour with its bytes in the other order, so red
        // FF0000 is checked as 0x0000FF. It must show within 500 ms of node saying it painted.
        NodeClient painter(server_.port(), {"paint", "FF0000", "1500"});
        ASSERT_NO_FATAL_FAILURE(Run(painter, "\"painted\":"));
        const auto said = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
        EXPECT_LT(std::chrono::steady_clock::now() - said, std::chrono::milliseconds(500));
        EXPECT_EQ(painter.Wait(), 0);
    }
    // Keeps the selected preset and the stored Breathing setting, so the test can show the mode
    // switch changes neither.
    const int selected = *ReadSelectedPresetEffect(headless_->state());
    const auto breathing = **store().ReadLightMode(1, 7);
    {
        NodeClient effects(server_.port(), {"mode", "Breathing", "3", "1500"});
        ASSERT_NO_FATAL_FAILURE(Run(effects, "\"mode\":\"Breathing\""));
        // Breathing reaches the keyboard as effect 7, with brightness 4 for the client's 3.
        EXPECT_TRUE(WaitUntil([&] {
            const auto record = keyboard_->lighting().record;
            return record.effect() == 7 && record.brightness() == 4;
        }));
        EXPECT_EQ(**store().ReadLightMode(1, 7), breathing);
        EXPECT_EQ(*ReadSelectedPresetEffect(headless_->state()), selected);
        EXPECT_EQ(effects.Wait(), 0);
    }
    {
        NodeClient saver(server_.port(), {"save", "Static", "00FF00", "300"});
        ASSERT_NO_FATAL_FAILURE(Run(saver, "\"saved\":\"Static\""));
        // Unlike the mode switch, saving Static selects effect 1 and stores its colour 00FF00.
        EXPECT_TRUE(WaitUntil([&] { return *ReadSelectedPresetEffect(headless_->state()) == 1; }));
        EXPECT_EQ(store().ReadLightMode(1, 1).value()->colour(), 0x00FF00u);
        EXPECT_EQ(saver.Wait(), 0);
    }
}

TEST_F(NodeClientTest, TwoClientsTakeTurnsAndOneKilledMidPacketLeavesNothingHalfDone) {
    // The first client paints for longer, so it is still connected when the second takes over with
    // blue, shown as 0xFF0000.
    NodeClient first(server_.port(), {"paint", "FF0000", "4000"});
    ASSERT_NO_FATAL_FAILURE(Run(first, "\"painted\":"));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
    {
        NodeClient second(server_.port(), {"paint", "0000FF", "800"});
        ASSERT_NO_FATAL_FAILURE(Run(second, "\"painted\":"));
        ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0xFF0000); }));
        EXPECT_EQ(second.Wait(), 0);
    }
    // The second client went: the keyboard's own effect is back, not the first client's red.
    ASSERT_TRUE(WaitUntil([&] {
        return headless_->controller().Lights().holder == LightsHolder::kKeyboard;
    }));
    first.Kill();

    // The half scenario reports after a whole red paint and is then killed mid-packet. The lights
    // must return to the keyboard's own effect, with no stream showing.
    NodeClient cut(server_.port(), {"half"});
    ASSERT_NO_FATAL_FAILURE(Run(cut, "\"half\":"));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
    cut.Kill();
    ASSERT_TRUE(WaitUntil([&] {
        return headless_->controller().Lights().holder == LightsHolder::kKeyboard &&
               keyboard_->ShownLeds().source != sim::SimLightSource::kStream;
    }));
    // The cut update to green never reached the keyboard.
    EXPECT_EQ(test::StreamedColour(*keyboard_), 0x0000FFu);
}

}  // namespace
}  // namespace brevant
