// The lighting server in front of a keyboard: a session over a simulated keyboard, one keyboard
// served without a window, and clients on loopback sockets. What reaches the keyboard is read
// from the simulated firmware; waits are on conditions with a deadline, never fixed pauses.
#include "openrgb/sdk_keyboard_backend.h"
#include "openrgb/sdk_keyboard_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "app/headless_keyboard.h"
#include "app/keyboard_session.h"
#include "app/lighting_use_cases.h"
#include "common/sim_rig.h"
#include "common/test_support.h"
#include "sdk_test_client.h"
#include "served_keyboard.h"
#include "sim/simulated_keyboard.h"
#include "store/config_store.h"

namespace brevant {
namespace {

using test::ServedKeyboardTest;
using test::TestClient;
using test::WaitUntil;

// Resident memory of this process, in KiB.
long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(ServedKeyboardTest, DescribesTheKeyboardAsItsLayoutAndStoreHaveIt) {
    const auto controllers = backend_.Controllers();
    ASSERT_EQ(controllers.size(), 1u);
    const SdkController& c = controllers[0];
    EXPECT_EQ(c.type, kSdkDeviceTypeKeyboard);
    EXPECT_EQ(c.location, "simulated");
    EXPECT_EQ(c.serial, "SIM0001");
    const auto info = session_->devices().DeviceInfo(headless_->state().device_index);
    ASSERT_TRUE(info.has_value());
    char version[8];
    std::snprintf(version, sizeof(version), "%04X", info->release_number);
    EXPECT_EQ(c.version, version);
    EXPECT_FALSE(c.vendor.empty());
    // Every key of the layout that has a light, in layout order.
    std::vector<uint32_t> lit;
    const auto layout = headless_->state().Layout();
    for (const auto& key : layout->keys) {
        if (key.light_index > 0) lit.push_back(static_cast<uint32_t>(key.code));
    }
    ASSERT_EQ(c.leds.size(), lit.size());
    for (size_t i = 0; i < lit.size(); ++i) EXPECT_EQ(c.leds[i].value, lit[i]);
    ASSERT_EQ(c.modes.size(), 20u);
    EXPECT_EQ(c.modes[0].name, "Direct");
    // The stored effect is the active mode while no client lights the keyboard.
    EXPECT_EQ(c.active_mode, *ReadSelectedPresetEffect(headless_->state()));
}

TEST_F(ServedKeyboardTest, ColoursStreamAndStayWhileTheClientKeepsThem) {
    auto client = Connect("Painter");
    const auto sent_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->Send(0, AllLeds(0x0000FF)));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::milliseconds(500));
    // The keyboard lets a streamed frame go after a while; the colours are sent again.
    const int frames = keyboard_->lighting().frames_received;
    ASSERT_TRUE(WaitUntil([&] { return keyboard_->lighting().frames_received >= frames + 5; }));
    EXPECT_TRUE(ShowsStreamed(0x0000FF));
    // The client's colours are the controller's colours.
    const auto colours = backend_.Controllers().at(0).colours;
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x0000FFu),
              static_cast<long>(colours.size()));
}

TEST_F(ServedKeyboardTest, AnEffectIsSentAndStoredOnlyWhenSaved) {
    auto client = Connect("Effects");
    const int selected = *ReadSelectedPresetEffect(headless_->state());
    const auto breathing = **store().ReadLightMode(1, 7);
    ASSERT_TRUE(client->Send(0, Mode(7, false, [](SdkMode& m) { m.brightness = 3; })));
    ASSERT_TRUE(WaitUntil([&] {
        const auto record = keyboard_->lighting().record;
        return record.effect() == 7 && record.brightness() == 4;
    }));
    EXPECT_EQ(**store().ReadLightMode(1, 7), breathing);
    EXPECT_EQ(*ReadSelectedPresetEffect(headless_->state()), selected);
    EXPECT_EQ(backend_.Controllers().at(0).active_mode, 7);

    // A brightness out of range is refused: nothing stored, nothing sent.
    ASSERT_TRUE(client->Send(0, Mode(1, true, [](SdkMode& m) {
        m.colour_mode = kSdkColourModeSpecific;
        m.colours = {0x00FF00};
        m.brightness = 99;
    })));
    // Saved: stored as the lighting tab stores it, and sent.
    ASSERT_TRUE(client->Send(0, Mode(1, true, [](SdkMode& m) {
        m.colour_mode = kSdkColourModeSpecific;
        m.colours = {0x00FF00};
        m.brightness = 9;
    })));
    ASSERT_TRUE(WaitUntil([&] { return *ReadSelectedPresetEffect(headless_->state()) == 1; }));
    const auto stored = **store().ReadLightMode(1, 1);
    EXPECT_EQ(stored.colour(), 0x00FF00u);
    EXPECT_EQ(stored.brightness(), 9);  // not the refused 99
    ASSERT_TRUE(WaitUntil([&] {
        const auto record = keyboard_->lighting().record;
        return record.effect() == 1 && record.green() == 0xFF && record.brightness() == 10;
    }));
}

TEST_F(ServedKeyboardTest, TheLatestClientToStartWinsAndTheEffectReturnsWhenItLeaves) {
    auto alpha = Connect("Alpha");
    ASSERT_TRUE(alpha->Send(0, AllLeds(0x0000FF)));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
    auto beta = Connect("Beta");
    ASSERT_TRUE(beta->Send(0, SdkUpdateMode{false, kSdkDirectMode, SdkMode{}}));
    ASSERT_TRUE(beta->Send(0, AllLeds(0xFF0000)));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0xFF0000); }));
    // The first client's colours no longer show.
    ASSERT_TRUE(alpha->Send(0, AllLeds(0x00FF00)));
    const int frames = keyboard_->lighting().frames_received;
    ASSERT_TRUE(WaitUntil([&] { return keyboard_->lighting().frames_received >= frames + 3; }));
    EXPECT_TRUE(ShowsStreamed(0xFF0000));
    EXPECT_EQ(headless_->controller().Lights().client.name, "Beta");

    // The holder goes: the keyboard's own effect comes back, not the displaced client.
    beta->Close();
    ASSERT_TRUE(WaitUntil([&] {
        return headless_->controller().Lights().holder == LightsHolder::kKeyboard &&
               keyboard_->ShownLeds().source != sim::SimLightSource::kStream;
    }));
    EXPECT_EQ(keyboard_->lighting().source, sim::SimLightSource::kPreset);
}

TEST_F(ServedKeyboardTest, AClientCutOffMidPacketLeavesNothingHalfApplied) {
    auto painter = Connect("Painter");
    ASSERT_TRUE(painter->Send(0, AllLeds(0x0000FF)));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x0000FF); }));
    auto bytes = EncodeSdkRequest({0, AllLeds(0x00FF00)}, kSdkProtocolVersion);
    ASSERT_TRUE(bytes.ok());
    const SdkBytes half(bytes->begin(), bytes->begin() + static_cast<long>(bytes->size() / 2));
    ASSERT_TRUE(painter->SendBytes(half));
    painter->Close();
    ASSERT_TRUE(WaitUntil(
        [&] { return headless_->controller().Lights().holder == LightsHolder::kKeyboard; }));
    ASSERT_TRUE(WaitUntil([&] { return keyboard_->lighting().source == sim::SimLightSource::kPreset; }));
    // No green frame ever reached the keyboard: the last one streamed is still the red one.
    EXPECT_EQ(test::StreamedColour(*keyboard_), 0x0000FFu);
}

// Resident memory says what the program keeps only without a sanitizer: AddressSanitizer keeps
// freed blocks in quarantine, ThreadSanitizer maps shadow memory as it goes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryMeansGrowth = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentMemoryMeansGrowth = false;
#else
constexpr bool kResidentMemoryMeansGrowth = true;
#endif
#else
constexpr bool kResidentMemoryMeansGrowth = true;
#endif

TEST_F(ServedKeyboardTest, ABurstOfUpdatesEndsOnTheLastColoursWithoutGrowing) {
    auto client = Connect("Burst");
    const size_t leds = LedCount();
    const auto burst = [&](uint32_t base) {
        for (uint32_t i = 0; i < 1000; ++i) {
            if (!client->Send(0, SdkUpdateLeds{std::vector<uint32_t>(leds, base + i)})) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(burst(0x010000));  // warms up every buffer on the way
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x010000 + 999); }));
    const long before = ResidentKib();
    ASSERT_TRUE(burst(0x020000));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x020000 + 999); }));
    const long after = ResidentKib();
    ASSERT_GT(before, 0);
    if (kResidentMemoryMeansGrowth) {
        EXPECT_LT(after - before, 2048)
            << "resident memory grew from " << before << " to " << after << " KiB";
    }
}

TEST(SdkListen, OnlyANumericAddressAndAPortAreTaken) {
    const struct {
        const char* text;
        bool taken;
        const char* address;
        int port;
        bool loopback;
    } rows[] = {
        {"127.0.0.1:6742", true, "127.0.0.1", 6742, true},
        {"127.1.2.3:0", true, "127.1.2.3", 0, true},
        {"[::1]:6742", true, "::1", 6742, true},
        {"0.0.0.0:6742", true, "0.0.0.0", 6742, false},
        {"192.168.1.20:65535", true, "192.168.1.20", 65535, false},
        {"[fe80::1]:1", true, "fe80::1", 1, false},
        {"::1:6742", false, "", 0, false},  // IPv6 without brackets
        {"localhost:6742", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:67x", false, "", 0, false},
        {"[127.0.0.1]:6742", false, "", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = ParseListenAddress(row.text);
        ASSERT_EQ(parsed.ok(), row.taken) << parsed.reason();
        if (!row.taken) {
            EXPECT_EQ(parsed.code(), ErrorCode::kInvalidArgument);
            continue;
        }
        EXPECT_EQ(parsed->address, row.address);
        EXPECT_EQ(parsed->port, row.port);
        EXPECT_EQ(parsed->Text(), row.text);
        EXPECT_EQ(NoAuthenticationWarning(*parsed).empty(), row.loopback);
    }
}

// The count of controllers a client is told, after the device list changed.
std::optional<uint32_t> ControllerCount(TestClient& client) {
    if (!client.Send(0, SdkRequestControllerCount{})) return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        auto packet = client.Read();
        if (!packet) return std::nullopt;
        if (packet->header.id != static_cast<uint32_t>(SdkPacketId::kRequestControllerCount)) {
            continue;  // a device-list-updated note on the way
        }
        SdkReader reader(packet->data);
        uint32_t count = 0;
        reader.U32("count", count);
        return count;
    }
    return std::nullopt;
}

TEST_F(ServedKeyboardTest, TheHostHandsAKeyboardToItsWindowAndBack) {
    // The fixture's own server is not used here: the host runs its own.
    server_.Stop();
    headless_->Stop();
    SdkKeyboardHost host(*session_);
    SdkListenAddress listen;
    listen.port = 0;
    ASSERT_TRUE(host.Start(listen).ok());
    EXPECT_EQ(host.served(), 1u);
    EXPECT_NE(host.listening().port, 0);
    // Another server on the same port is refused with the reason.
    SdkKeyboardHost second(*session_);
    const Status refused = second.Start(host.listening());
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(second.running());

    TestClient client(host.listening().port);
    ASSERT_EQ(client.Negotiate(kSdkProtocolVersion), kSdkProtocolVersion);
    EXPECT_EQ(ControllerCount(client), 1u);
    const size_t entry = headless_->entry();
    // A window opens: the keyboard is not served while it has no controller yet.
    host.HandOver(entry, {});
    EXPECT_EQ(host.served(), 0u);
    EXPECT_EQ(ControllerCount(client), 0u);
    // The window's controller serves it (a keyboard without a window stands in for it here).
    headless_->Start();
    EXPECT_EQ(host.Refresh({{entry, WindowKeyboard{&headless_->controller(), &headless_->state()}}}),
              1u);
    EXPECT_EQ(ControllerCount(client), 1u);
    ASSERT_TRUE(client.Send(0, SdkUpdateLeds{std::vector<uint32_t>(LedCount(), 0x00FFFF)}));
    ASSERT_TRUE(WaitUntil([&] { return ShowsStreamed(0x00FFFF); }));
    EXPECT_EQ(headless_->controller().Lights().holder, LightsHolder::kClient);
    // The window closes: served without a window again, under the same number.
    headless_->Stop();
    EXPECT_EQ(host.Refresh(), 1u);
    host.Stop();
    EXPECT_FALSE(host.running());
    EXPECT_TRUE(client.ClosedByServer());
}

}  // namespace
}  // namespace brevant
