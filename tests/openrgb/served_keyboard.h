// One keyboard served to lighting clients for the tests: a session over a simulated keyboard
// of the test's own, the keyboard served without a window, and the server on a port the system
// chose.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/headless_keyboard.h"
#include "app/keyboard_session.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "openrgb/sdk_keyboard_backend.h"
#include "sdk_test_client.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"

namespace brevant::test {

// Waits on the real clock until `done` holds; false after the deadline.
inline bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    // The end is fixed before the first check, and `done` is tested again after every 2 ms sleep
    // before the clock is looked at, so a condition that comes true during the last sleep still
    // returns true.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ServedKeyboardTest : public ::testing::Test {
  protected:
    // The order matters: a session over the shared simulated keyboard, then an entry, then the
    // headless keyboard started, then the backend given that keyboard, and only then the server.
    // No client can connect before the backend has the keyboard. A failed ASSERT returns from
    // SetUp early and leaves the later members null.
    void SetUp() override {
        SessionOptions options;
        options.simulated = keyboard_;
        options.program_folder = std::string(BREVANT_PROGRAM_DIR) + "/";
        options.documents_folder = home_ / "Documents/";
        options.language_number = 1033;
        auto session = KeyboardSession::Open(options);
        ASSERT_TRUE(session.ok()) << session.reason();
        session_ = std::move(*session);
        auto entry = session_->ChooseEntry(std::nullopt);
        ASSERT_TRUE(entry.ok()) << entry.reason();
        auto headless = HeadlessKeyboard::Open(*session_, *entry);
        ASSERT_TRUE(headless.ok()) << headless.reason();
        headless_ = std::move(*headless);
        headless_->Start();
        // The served keyboard holds raw pointers into `headless_`, so `headless_` must stay alive
        // for as long as the server can reach the backend.
        backend_.SetKeyboards({ServedKeyboard{*entry, &headless_->controller(),
                                              &headless_->state(),
                                              IdentifyKeyboard(*session_, *entry)}});
        SdkServerOptions server_options;
        // Port 0 lets the system pick a free port; `Connect` reads the real one back from
        // `server_.port()`.
        server_options.port = 0;
        server_options.log = [](const std::string&) {};
        const Status started = server_.Start(server_options);
        ASSERT_TRUE(started.ok()) << started.reason();
    }
    void TearDown() override {
        // The server stops before the headless keyboard, so no request reaches a stopped
        // controller. `headless_` is null if SetUp failed before opening it.
        server_.Stop();
        if (headless_) headless_->Stop();
    }

    // A client that said its name and reads version 5.
    std::unique_ptr<TestClient> Connect(const std::string& name) {
        auto client = std::make_unique<TestClient>(server_.port());
        // These are non-fatal expectations, so the client is returned even when a step fails, and
        // the test goes on with it.
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
        EXPECT_TRUE(client->Send(0, SdkSetClientName{name}));
        return client;
    }
    // Only one keyboard is set, so controller 0 is the keyboard. `at()` throws if the backend
    // lists none.
    size_t LedCount() { return backend_.Controllers().at(0).leds.size(); }
    SdkRequestBody AllLeds(uint32_t colour) {
        return SdkUpdateLeds{std::vector<uint32_t>(LedCount(), colour)};
    }
    SdkRequestBody Mode(int index, bool save, const std::function<void(SdkMode&)>& change) {
        // The change is applied to a copy of the mode as the backend lists it now, so only the
        // fields that `change` touches differ from the current state.
        SdkMode mode = backend_.Controllers().at(0).modes.at(static_cast<size_t>(index));
        change(mode);
        return SdkUpdateMode{save, index, mode};
    }
    bool ShowsStreamed(uint32_t colour) {
        // All three must hold: at least one streamed frame arrived, its colour matches, and the
        // keyboard shows the stream rather than another source.
        return keyboard_->lighting().frames_received > 0 &&
               StreamedColour(*keyboard_) == colour &&
               keyboard_->ShownLeds().source == sim::SimLightSource::kStream;
    }
    ConfigStore& store() { return *headless_->state().store; }

    TempDir home_;
    std::shared_ptr<sim::SimulatedKeyboard> keyboard_ = std::make_shared<sim::SimulatedKeyboard>();
    std::unique_ptr<KeyboardSession> session_;
    std::unique_ptr<HeadlessKeyboard> headless_;
    SdkKeyboardBackend backend_;
    // Declared after `backend_` because it is built with a reference to it. It is therefore
    // destroyed first, while the backend still exists.
    SdkServer server_{backend_};
};

}  // namespace brevant::test
