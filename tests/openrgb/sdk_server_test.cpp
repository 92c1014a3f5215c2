// The lighting SDK server over real sockets: clients in this file connect to a server bound to a
// port the system chose, send packets made by the request encoder and read the answers; a fake
// backend records what reaches the keyboard side. Every wait is on a condition with a generous
// deadline, never a fixed pause.
#include "openrgb/sdk_server.h"

#include "sdk_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::kDeadline;
using test::Packet;
using test::TestClient;

// Two zones (3 and 2 LEDs), so that a zone's first LED is not the controller's first; modes
// "Direct" (a colour per LED) and "Static".
SdkController TestController(const std::string& name) {
    // Built fresh on each call, so tests compare against a copy that the server never touched. LED
    // names follow zone order: A to C belong to Left (LEDs 0 to 2) and D to E belong to Right
    // (LEDs 3 to 4).
    SdkController c;
    c.name = name;
    c.vendor = "Brevant";
    c.location = "simulated";
    SdkMode direct;
    direct.name = "Direct";
    direct.value = kSdkDirectModeValue;
    direct.flags = kSdkModeHasPerLedColour;
    direct.colour_mode = kSdkColourModePerLed;
    SdkMode fixed;
    fixed.name = "Static";
    fixed.value = 1;
    fixed.flags = kSdkModeHasModeSpecificColour | kSdkModeManualSave;
    // Minimum and maximum are both 1, so the Static mode carries exactly one colour, the 0x0000FF
    // set below.
    fixed.colours_min = fixed.colours_max = 1;
    fixed.colour_mode = kSdkColourModeSpecific;
    fixed.colours = {0x0000FF};
    c.modes = {direct, fixed};
    SdkZone left;
    left.name = "Left";
    left.type = kSdkZoneLinear;
    // Minimum, maximum and count are equal, so each zone has a fixed length. Right is copied from
    // Left, so it keeps the linear type and only its name and lengths change.
    left.leds_min = left.leds_max = left.leds_count = 3;
    SdkZone right = left;
    right.name = "Right";
    right.leds_min = right.leds_max = right.leds_count = 2;
    c.zones = {left, right};
    for (const char* key : {"Key: A", "Key: B", "Key: C", "Key: D", "Key: E"}) {
        c.leds.push_back({key, 0});
    }
    // One colour per LED, all zero at the start. The LED test's partial updates merge into
    // whatever this list holds when they arrive.
    c.colours.assign(5, 0);
    return c;
}

// One record per UpdateMode or SaveMode call that reaches the backend. `save` tells the two apart,
// and only the mode's name is kept from the mode itself.
struct ModeCall {
    uint32_t controller;
    int32_t index;
    bool save;
    std::string mode_name;
    std::string client;
};

// Stands in for the keyboard side. Every call from the server takes `mutex_`, records its
// arguments and notifies `changed_`, which wakes test threads blocked in WaitFor. The accessors
// return copies under the lock, so assertions never read vectors that server threads are still
// appending to.
class FakeBackend : public SdkBackend {
  public:
    FakeBackend() { controllers_ = {TestController("Keyboard")}; }

    std::vector<SdkController> Controllers() override {
        std::lock_guard lock(mutex_);
        return controllers_;
    }
    Status SetLeds(uint32_t controller, const std::vector<uint32_t>& colours,
                   const SdkClient& client) override {
        std::lock_guard lock(mutex_);
        // Recorded before the refusal check, so a refused update still counts in `led_calls_`.
        // This lets WaitForLedCalls wait for it too.
        led_calls_.push_back(colours);
        led_clients_.push_back(client.name);
        changed_.notify_all();
        if (refuse_leds_) return Status::Fail(ErrorCode::kNotConnected, "keyboard gone");
        // Only accepted colours are stored, so later Controllers() calls show what the keyboard
        // last took. The index is used here without a check of its own.
        controllers_[controller].colours = colours;
        return Status::Ok();
    }
    Status UpdateMode(uint32_t controller, int32_t index, const SdkMode& mode,
                      const SdkClient& client) override {
        return Mode(controller, index, false, mode, client);
    }
    Status SaveMode(uint32_t controller, int32_t index, const SdkMode& mode,
                    const SdkClient& client) override {
        return Mode(controller, index, true, mode, client);
    }
    // Tests count these ids to learn that the server has dropped a connection, since a close is
    // otherwise invisible from the backend.
    void ClientGone(const SdkClient& client) override {
        std::lock_guard lock(mutex_);
        gone_.push_back(client.id);
        changed_.notify_all();
    }

    void SetControllers(std::vector<SdkController> controllers) {
        std::lock_guard lock(mutex_);
        controllers_ = std::move(controllers);
    }
    void RefuseLeds(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_leds_ = refuse;
    }
    // Waits until `done` holds (under the backend's lock); false after the deadline.
    bool WaitFor(const std::function<bool()>& done) {
        // wait_for with a predicate checks `done` once before blocking and again on every wakeup,
        // so a change made before the wait began is not missed. At the deadline it returns the
        // predicate's last value.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, done);
    }
    bool WaitForLedCalls(size_t n) {
        return WaitFor([&] { return led_calls_.size() >= n; });
    }
    bool WaitForModeCalls(size_t n) {
        return WaitFor([&] { return mode_calls_.size() >= n; });
    }
    bool WaitForGone(size_t n) {
        return WaitFor([&] { return gone_.size() >= n; });
    }
    std::vector<std::vector<uint32_t>> led_calls() {
        std::lock_guard lock(mutex_);
        return led_calls_;
    }
    std::vector<std::string> led_clients() {
        std::lock_guard lock(mutex_);
        return led_clients_;
    }
    std::vector<ModeCall> mode_calls() {
        std::lock_guard lock(mutex_);
        return mode_calls_;
    }
    size_t gone() {
        std::lock_guard lock(mutex_);
        return gone_.size();
    }

  private:
    // Shared by UpdateMode and SaveMode, and it always succeeds. Mode tests therefore check only
    // what arrives and in which order.
    Status Mode(uint32_t controller, int32_t index, bool save, const SdkMode& mode,
                const SdkClient& client) {
        std::lock_guard lock(mutex_);
        mode_calls_.push_back({controller, index, save, mode.name, client.name});
        changed_.notify_all();
        return Status::Ok();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SdkController> controllers_;
    // Set through RefuseLeds. While true, SetLeds still records the call but returns kNotConnected
    // and leaves the stored colours alone.
    bool refuse_leds_ = false;
    std::vector<std::vector<uint32_t>> led_calls_;
    std::vector<std::string> led_clients_;
    std::vector<ModeCall> mode_calls_;
    std::vector<SdkClientId> gone_;
};

class SdkServerTest : public ::testing::Test {
  protected:
    void StartServer(SdkServerOptions options = {}) {
        // Port 0 lets the system pick a free port, overriding any port the caller set.
        // server_.port() then reports the bound port, which must not be 0.
        options.port = 0;
        // The server may log from its own threads, so lines are appended under `log_mutex_`, and
        // Logged searches them under the same lock.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        };
        const Status started = server_.Start(options);
        ASSERT_TRUE(started.ok()) << started.reason();
        ASSERT_NE(server_.port(), 0);
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(log_mutex_);
        return std::any_of(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    FakeBackend backend_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    // Declared after `backend_` and the log members, so it is constructed after them and destroyed
    // before them. The backend and the log callback's targets therefore stay alive while the
    // server shuts down.
    SdkServer server_{backend_};
};

TEST_F(SdkServerTest, AgreesOnTheLowerVersionAndDescribesTheControllerInIt) {
    StartServer();
    const SdkController controller = TestController("Keyboard");
    struct Case {
        std::optional<uint32_t> asks;  // none: a version-0 client that never asks
        uint32_t agreed;
    };
    // Each case pairs the version a client asks for with the one agreed. Asking for 9 settles on
    // 5, and every lower request is agreed as asked.
    for (const Case& c :
         {Case{std::nullopt, 0}, Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{9, 5}}) {
        SCOPED_TRACE(c.asks ? "asks " + std::to_string(*c.asks) : "never asks");
        // A new connection per case, so every negotiation starts from a client that has agreed on
        // nothing.
        TestClient client(server_.port());
        ASSERT_TRUE(client.connected());
        if (c.asks) {
            ASSERT_EQ(client.Negotiate(*c.asks), c.agreed);
        }

        ASSERT_TRUE(client.Send(0, SdkRequestControllerCount{}));
        // ReadRaw returns the whole reply, so header and body must match the encoder byte for
        // byte. The count is 1 because the backend starts with one controller.
        EXPECT_EQ(client.ReadRaw(), EncodeSdkControllerCountReply(1));

        // A version-0 client's request carries no version; the answer is in version 0.
        const std::optional<uint32_t> data_version =
            c.agreed == 0 ? std::nullopt : std::optional<uint32_t>(c.agreed);
        ASSERT_TRUE(client.Send(0, SdkRequestControllerData{data_version}));
        // The reply for controller 0 is expected in the agreed version, not the version the client
        // asked for.
        auto expected = EncodeSdkControllerData(0, controller, c.agreed);
        ASSERT_TRUE(expected.ok()) << expected.reason();
        EXPECT_EQ(client.ReadRaw(), *expected);

        ASSERT_TRUE(client.Send(0, SdkRequestProfileList{}));
        // The server answers with empty lists for profiles and plugins.
        auto profiles = EncodeSdkProfileList({});
        ASSERT_TRUE(profiles.ok());
        EXPECT_EQ(client.ReadRaw(), *profiles);
        ASSERT_TRUE(client.Send(0, SdkRequestPluginList{}));
        auto plugins = EncodeSdkPluginList({});
        ASSERT_TRUE(plugins.ok());
        EXPECT_EQ(client.ReadRaw(), *plugins);
    }
}

TEST_F(SdkServerTest, LedUpdatesReachTheBackendAsWholeColourListsMergedIntoTheLastOnes) {
    StartServer();
    TestClient client(server_.port());
    ASSERT_EQ(client.Negotiate(5), 5u);
    // At the end of the test every recorded client name is expected to be this without the \x01
    // byte and the trailing newline.
    ASSERT_TRUE(client.Send(0, SdkSetClientName{"Desk\x01 lights\n"}));

    // Each step: a request, and the colours the backend gets for it (none when it is refused;
    // the next step's request then shows that nothing was handed on in between).
    struct Step {
        const char* what;
        uint32_t device;
        SdkRequestBody body;
        // `nullopt` marks a refused request. Nothing is waited for then, and any call it caused
        // would show up as an extra entry at the next accepted step.
        std::optional<std::vector<uint32_t>> handed_on;
    };
    // Traced: the second zone starts after Left's 3 LEDs, so {40, 50} replaces positions 3 and 4
    // of {1, 2, 3, 4, 5}, giving {1, 2, 3, 40, 50}. LED 4 set to 99 then replaces the last of {10,
    // 20, 30, 40, 50}.
    const std::vector<Step> steps = {
        {"all LEDs", 0, SdkUpdateLeds{{1, 2, 3, 4, 5}}, std::vector<uint32_t>{1, 2, 3, 4, 5}},
        {"second zone starts at LED 3", 0, SdkUpdateZoneLeds{1, {40, 50}},
         std::vector<uint32_t>{1, 2, 3, 40, 50}},
        {"first zone", 0, SdkUpdateZoneLeds{0, {10, 20, 30}},
         std::vector<uint32_t>{10, 20, 30, 40, 50}},
        {"one LED", 0, SdkUpdateSingleLed{4, 99}, std::vector<uint32_t>{10, 20, 30, 40, 99}},
        {"a zone that does not exist", 0, SdkUpdateZoneLeds{2, {7, 7}}, std::nullopt},
        {"a zone update of the wrong length", 0, SdkUpdateZoneLeds{1, {7, 7, 7}}, std::nullopt},
        {"too few colours for all LEDs", 0, SdkUpdateLeds{{7, 7, 7, 7}}, std::nullopt},
        {"an LED past the last", 0, SdkUpdateSingleLed{5, 7}, std::nullopt},
        {"a negative LED", 0, SdkUpdateSingleLed{-1, 7}, std::nullopt},
        {"a controller that does not exist", 1, SdkUpdateLeds{{7, 7, 7, 7, 7}}, std::nullopt},
        {"one LED after the refusals", 0, SdkUpdateSingleLed{0, 11},
         std::vector<uint32_t>{11, 20, 30, 40, 99}},
    };
    // Grows only on accepted steps and is compared whole after each wait, so the backend must have
    // seen exactly these calls and no others.
    std::vector<std::vector<uint32_t>> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // `device` picks the controller. The step with device 1 names a controller the backend
        // does not have.
        ASSERT_TRUE(client.Send(step.device, step.body));
        if (step.handed_on) {
            expected.push_back(*step.handed_on);
            ASSERT_TRUE(backend_.WaitForLedCalls(expected.size()));
            EXPECT_EQ(backend_.led_calls(), expected);
        }
    }
    for (const std::string& name : backend_.led_clients()) EXPECT_EQ(name, "Desk lights");
    EXPECT_EQ(backend_.gone(), 0u) << "a refused index keeps the connection";

    // What the backend refuses is not remembered: the next single-LED update merges into the
    // last colours it took.
    backend_.RefuseLeds(true);
    // The backend refuses this one but still records it, hence the wait for one more call than the
    // accepted steps produced.
    ASSERT_TRUE(client.Send(0, SdkUpdateLeds{{0, 0, 0, 0, 0}}));
    ASSERT_TRUE(backend_.WaitForLedCalls(expected.size() + 1));
    backend_.RefuseLeds(false);
    ASSERT_TRUE(client.Send(0, SdkUpdateSingleLed{1, 22}));
    ASSERT_TRUE(backend_.WaitForLedCalls(expected.size() + 2));
    // The refused zeros were not kept, so setting LED 1 to 22 merges into {11, 20, 30, 40, 99}.
    EXPECT_EQ(backend_.led_calls().back(), (std::vector<uint32_t>{11, 22, 30, 40, 99}));
    // The backend's refusal reason reaches the server's log.
    EXPECT_TRUE(Logged("keyboard gone"));

    // The controller data shows the colours the keyboard took.
    ASSERT_TRUE(client.Send(0, SdkRequestControllerData{5}));
    // The expected reply is a fresh controller carrying the colours the backend stored.
    SdkController shown = TestController("Keyboard");
    shown.colours = {11, 22, 30, 40, 99};
    auto data = EncodeSdkControllerData(0, shown, 5);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(client.ReadRaw(), *data);
}

TEST_F(SdkServerTest, ModeRequestsReachTheBackendWithTheirIndex) {
    StartServer();
    TestClient client(server_.port());
    ASSERT_EQ(client.Negotiate(3), 3u);
    // modes[1] is the Static mode, which sits at index 1 on the controller.
    SdkMode breathing = TestController("Keyboard").modes[1];
    breathing.name = "Static";
    ASSERT_TRUE(client.Send(0, SdkUpdateMode{false, 1, breathing}, 3));
    ASSERT_TRUE(client.Send(0, SdkUpdateMode{true, 7, breathing}, 3));  // no mode 7: ignored
    ASSERT_TRUE(client.Send(0, SdkUpdateMode{true, 1, breathing}, 3));
    // The request names no mode. The assertions below expect the server to choose index 0, Direct,
    // and not to save it.
    ASSERT_TRUE(client.Send(0, SdkSetCustomMode{}));
    // Three calls, not four: the update naming mode 7 never reaches the backend.
    ASSERT_TRUE(backend_.WaitForModeCalls(3));
    const auto calls = backend_.mode_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].index, 1);
    EXPECT_FALSE(calls[0].save);
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_TRUE(calls[1].save);
    EXPECT_EQ(calls[2].index, 0) << "the custom mode is the one with a colour per LED";
    EXPECT_EQ(calls[2].mode_name, "Direct");
    EXPECT_FALSE(calls[2].save);
}

TEST_F(SdkServerTest, AMalformedPacketClosesOnlyItsOwnConnection) {
    StartServer();
    struct Case {
        const char* what;
        SdkBytes bytes;
    };
    // A valid packet with only its first byte changed, so nothing but the magic check can reject
    // it.
    SdkBytes bad_magic = EncodeSdkPacket(0, SdkPacketId::kRequestControllerCount, {});
    bad_magic[0] = 'X';
    // An LED update whose data ends inside its colour count.
    const uint8_t short_data[] = {1, 0};
    // A header alone, announcing one byte more than the bound. No data follows, so a server that
    // waited for the data would leave the test hanging until the deadline.
    SdkBytes oversize = EncodeSdkHeader(
        {0, static_cast<uint32_t>(SdkPacketId::kUpdateLeds), kSdkMaxRequestSize + 1});
    const std::vector<Case> cases = {
        {"another magic", bad_magic},
        {"data that does not decode", EncodeSdkPacket(0, SdkPacketId::kUpdateLeds, short_data)},
        // Refused from the header: the server does not wait for the data it announces.
        {"a size above the bound", oversize},
    };
    // Opened before the bad clients and kept open through every case.
    TestClient good(server_.port());
    ASSERT_EQ(good.Negotiate(5), 5u);
    // Disconnects accumulate across cases, so each case waits for one more than the last.
    size_t gone = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClient bad(server_.port());
        ASSERT_EQ(bad.Negotiate(5), 5u);
        ASSERT_TRUE(bad.SendBytes(c.bytes));
        EXPECT_TRUE(bad.ClosedByServer());
        ASSERT_TRUE(backend_.WaitForGone(++gone));
        // A fresh negotiation on the good connection shows its server side still answers after the
        // bad client was dropped.
        EXPECT_EQ(good.Negotiate(4), 4u) << "the other client is still served";
    }
    // No malformed packet, including both LED updates, reached the backend.
    EXPECT_TRUE(backend_.led_calls().empty());
}

TEST_F(SdkServerTest, AClientGoneMidPacketLeavesNothingApplied) {
    StartServer();
    auto update = EncodeSdkRequest({0, SdkUpdateLeds{{1, 2, 3, 4, 5}}}, 5);
    ASSERT_TRUE(update.ok());
    // Cuts after 8 bytes, right after the header, and one byte short of the full packet, so the
    // update never arrives complete.
    for (const size_t cut : {size_t{8}, kSdkHeaderSize, update->size() - 1}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        TestClient client(server_.port());
        ASSERT_EQ(client.Negotiate(5), 5u);
        // Taken before each round because the gone count carries over from earlier rounds.
        const size_t before = backend_.gone();
        ASSERT_TRUE(client.SendBytes(SdkBytes(update->begin(), update->begin() + cut)));
        client.Close();
        ASSERT_TRUE(backend_.WaitForGone(before + 1));
    }
    EXPECT_TRUE(backend_.led_calls().empty());
}

TEST_F(SdkServerTest, ServesSixteenClientsAndClosesTheSeventeenth) {
    StartServer();
    // Every client stays open until it is closed explicitly or the server stops.
    std::vector<std::unique_ptr<TestClient>> clients;
    // Fills every place. Each client proves it is served by completing a negotiation.
    for (size_t i = 0; i < kSdkMaxClients; ++i) {
        clients.push_back(std::make_unique<TestClient>(server_.port()));
        ASSERT_EQ(clients.back()->Negotiate(5), 5u) << "client " << i;
    }
    TestClient extra(server_.port());
    // The TCP connect succeeds but the server closes it at once, and the backend never hears of
    // it.
    EXPECT_TRUE(extra.ClosedByServer());
    EXPECT_EQ(backend_.gone(), 0u) << "a refused connection was never a client";

    // A place that frees up is taken by the next client.
    clients.front()->Close();
    // Waiting until the backend has heard of the close ensures the place is free before `next`
    // connects, so `next` is not refused.
    ASSERT_TRUE(backend_.WaitForGone(1));
    TestClient next(server_.port());
    EXPECT_EQ(next.Negotiate(2), 2u);
    EXPECT_EQ(clients.back()->Negotiate(1), 1u);

    // Stopping closes every connection and tells the backend about each.
    server_.Stop();
    EXPECT_EQ(backend_.gone(), kSdkMaxClients + 1);
    EXPECT_TRUE(next.ClosedByServer());
}

TEST_F(SdkServerTest, DeviceListUpdatesReachClientsOfVersionOneOrLater) {
    StartServer();
    // Never negotiates, so it stays at version 0. Reading the reply confirms the server has taken
    // it on as a client before the list changes.
    TestClient old_client(server_.port());
    ASSERT_TRUE(old_client.Send(0, SdkRequestControllerCount{}));
    ASSERT_TRUE(old_client.Read());
    TestClient new_client(server_.port());
    ASSERT_EQ(new_client.Negotiate(1), 1u);

    // Set before the notification, so any client asking after it sees two controllers.
    backend_.SetControllers({TestController("Keyboard"), TestController("Second")});
    server_.DeviceListChanged();
    auto updated = new_client.Read();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->header.id, static_cast<uint32_t>(SdkPacketId::kDeviceListUpdated));
    // The notification is a bare header with no data.
    EXPECT_EQ(updated->header.size, 0u);

    // The version-0 client was sent nothing: its next packet is the answer to its request, and
    // the count is the new one.
    ASSERT_TRUE(old_client.Send(0, SdkRequestControllerCount{}));
    EXPECT_EQ(old_client.ReadRaw(), EncodeSdkControllerCountReply(2));
    // Controller 1 is the one added by SetControllers, asked for and answered in version 1.
    ASSERT_TRUE(new_client.Send(1, SdkRequestControllerData{1}));
    auto second = EncodeSdkControllerData(1, TestController("Second"), 1);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(new_client.ReadRaw(), *second);
}

TEST_F(SdkServerTest, AClientThatDoesNotReadIsClosedWithoutHoldingUpTheOthers) {
    SdkServerOptions options;
    // Small bounds on both the server's pending output and the socket buffer, so the silent
    // client's backlog passes the bound after fewer rounds.
    options.max_client_output = 4096;
    options.socket_send_buffer = 4096;
    StartServer(options);
    TestClient silent(server_.port(), 2048);
    ASSERT_EQ(silent.Negotiate(1), 1u);
    TestClient reader(server_.port());
    ASSERT_EQ(reader.Negotiate(1), 1u);

    // Each change reaches the reading client before the next is made, so every one of them is
    // sent; the silent client's share piles up until it passes the bound.
    int rounds = 0;
    // Loops until the backend hears of a departed client.
    while (backend_.gone() == 0) {
        // Caps the loop so the test fails instead of spinning forever.
        ASSERT_LT(rounds, 100000) << "the silent client was never closed";
        server_.DeviceListChanged();
        // Waiting for the reader's copy of each notification paces the changes, so none are merged
        // or skipped before reaching the silent client's queue.
        auto updated = reader.Read();
        ASSERT_TRUE(updated) << "round " << rounds;
        ASSERT_EQ(updated->header.id, static_cast<uint32_t>(SdkPacketId::kDeviceListUpdated));
        ++rounds;
    }
    // The reader is still served after the silent client was dropped.
    EXPECT_EQ(reader.Negotiate(5), 5u);
    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_TRUE(Logged("does not read"));
}

TEST_F(SdkServerTest, ABindFailureSaysWhy) {
    StartServer();
    // A second server on the same backend, asked below for the port the first already holds.
    SdkServer second(backend_);
    SdkServerOptions options;
    options.port = server_.port();
    const Status taken = second.Start(options);
    EXPECT_TRUE(taken.Is(ErrorCode::kBusy));
    EXPECT_THAT(taken.reason(), HasSubstr("already uses port " + std::to_string(server_.port())));

    // A host name in place of a numeric address is rejected as an invalid argument.
    options.address = "localhost:80";
    const Status bad = second.Start(options);
    EXPECT_TRUE(bad.Is(ErrorCode::kInvalidArgument));
    EXPECT_THAT(bad.reason(), HasSubstr("not a numeric"));
    // Neither failed Start leaves the second server running.
    EXPECT_FALSE(second.running());

    EXPECT_FALSE(server_.Start(options).ok()) << "a running server does not start again";
}

}  // namespace
}  // namespace brevant
