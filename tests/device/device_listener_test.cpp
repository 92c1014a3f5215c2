// The listener of the keyboard's action reports on the simulated keyboard: which reports become
// actions, Stop ending a read that waits, unplug and replug, and a Restart that overlaps another.
// Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_listener.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

// The actions the listener handed on, waited for without a clock: the test injects a marker
// report after the ones under test and waits until the marker arrives.
class Actions {
  public:
    void Take(int action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action);
        changed_.notify_all();
    }
    // Waits until `action` arrived; returns everything before it.
    std::vector<int> Until(int action) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::find(actions_.begin(), actions_.end(), action) != actions_.end();
        });
        std::vector<int> before(actions_.begin(),
                                std::find(actions_.begin(), actions_.end(), action));
        actions_.clear();
        return before;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> actions_;
};

constexpr int kMarker = 0xEE;

struct ListenerRig {
    std::shared_ptr<sim::SimulatedKeyboard> keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport transport{keyboard};
    Actions actions;
    // Reads never time out: only Stop can end one that waits.
    DeviceListener listener{transport, [this](int a) { actions.Take(a); }, -1};
    ListenerRig() { listener.SetIds(sim::kSimVendorId, sim::kSimProductId); }
    void Marker() { keyboard->InjectInputReport({0x05, 0x00, kMarker, 0x00}); }
};

TEST(DeviceListener, ActionsAreReportFiveByteTwo) {
    const struct {
        const char* rule;
        std::vector<uint8_t> report;
        std::vector<int> actions;
    } rows[] = {
        {"report 5 carries its byte 2", {0x05, 0x00, 0x07, 0x00}, {7}},
        {"bytes 1 and 3 are not looked at", {0x05, 0x33, 0x08, 0x44}, {8}},
        {"another report id is no action", {0x01, 0x00, 0x07, 0x00}, {}},
        {"a read too short to hold byte 2 is no action", {0x05, 0x07}, {}},
        {"only the first four bytes are read", {0x05, 0x00, 0x09, 0x00, 0x05, 0x00, 0x0A}, {9}},
    };
    ListenerRig rig;
    ASSERT_TRUE(rig.listener.Restart());
    for (const auto& row : rows) {
        rig.keyboard->InjectInputReport(row.report);
        rig.Marker();
        EXPECT_EQ(rig.actions.Until(kMarker), row.actions) << row.rule;
    }
}

TEST(DeviceListener, StopEndsAReadThatWaits) {
    ListenerRig rig;
    ASSERT_TRUE(rig.listener.Restart());
    rig.Marker();
    rig.actions.Until(kMarker);  // the reader is in its next read, which never times out
    rig.listener.Stop();         // returns only because the read is woken
    EXPECT_FALSE(rig.listener.listening());
    // Stopped, it reads nothing; a restart reads again.
    rig.keyboard->InjectInputReport({0x05, 0x00, 0x03, 0x00});
    ASSERT_TRUE(rig.listener.Restart());
    rig.Marker();
    EXPECT_EQ(rig.actions.Until(kMarker), std::vector<int>{3});
}

TEST(DeviceListener, FollowsTheKeyboardThroughUnplugAndReplug) {
    ListenerRig rig;
    ASSERT_TRUE(rig.listener.Restart());
    rig.keyboard->Unplug();
    // The failed read ends the reader; a restart while the keyboard is away finds nothing.
    rig.listener.Stop();
    EXPECT_FALSE(rig.listener.Restart());
    EXPECT_FALSE(rig.listener.listening());
    rig.keyboard->Plug();
    ASSERT_TRUE(rig.listener.Restart());
    rig.keyboard->InjectInputReport({0x05, 0x00, 0x11, 0x00});
    rig.Marker();
    EXPECT_EQ(rig.actions.Until(kMarker), std::vector<int>{0x11});
}

TEST(DeviceListener, NeedsTheVendorCollectionOfItsKeyboard) {
    ListenerRig rig;
    rig.listener.SetIds(sim::kSimVendorId, 0x1234);
    EXPECT_FALSE(rig.listener.Restart()) << "another product id";
    rig.listener.SetIds(sim::kSimVendorId, sim::kSimProductId);
    auto interfaces = sim::SimulatedKeyboard::DefaultInterfaces();
    interfaces.pop_back();  // the interface with the collection 0xFFFF/1
    rig.keyboard->SetInterfaces(interfaces);
    EXPECT_FALSE(rig.listener.Restart()) << "no vendor collection";
    rig.keyboard->SetInterfaces(sim::SimulatedKeyboard::DefaultInterfaces());
    EXPECT_TRUE(rig.listener.Restart());
}

// A transport whose enumeration waits until the test lets it go, to hold a Restart in progress.
class HeldTransport final : public HidTransport {
  public:
    explicit HeldTransport(HidTransport& inner) : inner_(inner) {}
    bool Init() override { return true; }
    void Exit() override {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vid, uint16_t pid) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return inner_.Enumerate(vid, pid);
    }
    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override {
        return inner_.OpenPath(path);
    }
    bool AccessDenied(const std::string& path) override { return inner_.AccessDenied(path); }
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    HidTransport& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST(DeviceListener, ARestartDuringAnotherDoesNothing) {
    auto keyboard = std::make_shared<sim::SimulatedKeyboard>();
    sim::SimTransport sim(keyboard);
    HeldTransport held(sim);
    Actions actions;
    DeviceListener listener(
        held, [&](int a) { actions.Take(a); }, -1);
    listener.SetIds(sim::kSimVendorId, sim::kSimProductId);
    bool first = false;
    std::thread restarting([&] { first = listener.Restart(); });
    held.WaitEntered();
    EXPECT_FALSE(listener.Restart());
    held.Release();
    restarting.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(listener.listening());
}

}  // namespace
}  // namespace brevant
