// The keyboard's lock between programs: every report of a write goes out under it, a write that
// cannot have it in time fails naming who has it and sends nothing, and lock files that are not
// plainly ours are refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "common/test_support.h"
#include "device/device_lock.h"
#include "device/hid_device_manager.h"
#include "platform/clock.h"
#include "protocol/send_sequence.h"
#include "sim/simulated_keyboard.h"

namespace brevant {
namespace {

// Both the lock file's name (see LockPath) and the shared device name that SharedTransport reports
// are built from this.
constexpr char kName[] = "test-keyboard";

// Reports go to the simulated keyboard; before each, `probe` runs (it looks at the lock).
class ProbedDevice final : public HidDevice {
  public:
    ProbedDevice(std::unique_ptr<HidDevice> inner, std::function<void()> probe)
        : inner_(std::move(inner)), probe_(std::move(probe)) {}
    // The probe runs before the report reaches the keyboard, so it sees the lock as it is during
    // the write.
    int SendFeatureReport(const uint8_t* data, size_t length) override {
        probe_();
        return inner_->SendFeatureReport(data, length);
    }
    int GetFeatureReport(uint8_t* data, size_t length) override {
        probe_();
        return inner_->GetFeatureReport(data, length);
    }
    // Input reads are not probed, so only feature reports count.
    int ReadInputReport(uint8_t* data, size_t length, int timeout_ms) override {
        return inner_->ReadInputReport(data, length, timeout_ms);
    }
    void WakeReader() override { inner_->WakeReader(); }
    std::optional<std::u16string> ManufacturerString() override {
        return inner_->ManufacturerString();
    }
    std::optional<std::u16string> ProductString() override { return inner_->ProductString(); }
    size_t FeatureReportLength() override { return inner_->FeatureReportLength(); }

  private:
    std::unique_ptr<HidDevice> inner_;
    std::function<void()> probe_;
};

// The simulated keyboard as if other programs could reach it too: it takes the lock.
class SharedTransport final : public HidTransport {
  public:
    explicit SharedTransport(std::function<void()> probe) : probe_(std::move(probe)) {}
    bool Init() override { return true; }
    void Exit() override {}
    std::vector<HidInterfaceInfo> Enumerate(uint16_t vid, uint16_t pid) override {
        return inner_.Enumerate(vid, pid);
    }
    std::unique_ptr<HidDevice> OpenPath(const std::string& path) override {
        auto device = inner_.OpenPath(path);
        if (!device) return nullptr;
        return std::make_unique<ProbedDevice>(std::move(device), probe_);
    }
    bool AccessDenied(const std::string& path) override { return inner_.AccessDenied(path); }
    // Every path gets a shared name. This is unlike the plain SimTransport of the last test, where
    // the write holds no lock and leaves no lock file.
    std::string SharedDeviceName(const std::string&) const override { return kName; }
    sim::SimulatedKeyboard& keyboard() { return *inner_.keyboard(); }

  private:
    // Each transport has its own simulated keyboard, which is reached through keyboard().
    sim::SimTransport inner_{std::make_shared<sim::SimulatedKeyboard>()};
    std::function<void()> probe_;
};

class DeviceLockTest : public ::testing::Test {
  protected:
    DeviceLockTest() {
        ::chmod(runtime_.path().c_str(), 0700);
    }
    std::string LockPath() const {
        // For example "<runtime>/brevant-keyboard-test-keyboard.lock".
        return runtime_.path() + "brevant-keyboard-" + kName + ".lock";
    }
    // A write of a command, two chunks and another command, as the protocol's writes go.
    SequenceResult Write(HidDeviceManager& manager, Clock* clock = nullptr) {
        // Index 0 is the one device the rescanned manager holds. A zero pause adds no delay
        // between reports.
        DeviceTarget target;
        target.manager = &manager;
        target.index = 0;
        target.pause_ms = 0;
        target.clock = clock;
        SendSequence send(target, "test write");
        std::array<uint8_t, 192> chunks{};
        // The && chain stops at the first failed step, so later steps are not sent; Take returns
        // the result of the whole sequence.
        send.Command(Command::kBegin) && send.Chunks("2 chunks", chunks.data(), chunks.size()) &&
            send.Command(Command::kEndOfData);
        return send.Take();
    }

    test::TempDir runtime_;
    // Declared after runtime_, so the folder exists before the variable names it and the variable
    // is restored before the folder goes (members are destroyed in reverse order).
    test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(DeviceLockTest, EveryReportOfAWriteGoesOutUnderTheLockAndTheLockIsFreeAfterIt) {
    int reports = 0, unlocked = 0;
    // Acquire(0) tries once without waiting.
    DeviceLockFile other(runtime_.path(), kName);  // another program's view of the same lock
    SharedTransport transport([&] {
        ++reports;
        // If another holder can take the lock during a report, the write was not holding it then.
        if (other.Acquire(0)) {
            ++unlocked;
            other.Release();
        }
    });
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    ASSERT_EQ(manager.DeviceCount(), 1u);

    EXPECT_TRUE(Write(manager).ok());
    EXPECT_GT(reports, 4);
    EXPECT_EQ(unlocked, 0) << "no report of the write went out while another program could write";
    EXPECT_TRUE(other.Acquire(0)) << "the write let the keyboard go";
    other.Release();
    EXPECT_EQ(manager.lock_waits().holds, 1) << "one lock for the whole write, not one per step";
}

TEST_F(DeviceLockTest, AWriteThatCannotHaveTheKeyboardInTimeFailsNamingTheHolderAndSendsNothing) {
    // to_parent tells the parent whether the child got the lock; to_child tells the child when to
    // let it go.
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {  // another program: takes the lock and keeps it until told
        DeviceLockFile lock(runtime_.path(), kName);
        // The child gets up to 1000 ms to take the lock, and the byte it sends reports success.
        char byte = lock.Acquire(1000).ok() ? 1 : 0;
        [[maybe_unused]] auto w = ::write(to_parent[1], &byte, 1);
        // The child blocks here until the parent writes or the test's Reap kills it. _exit then
        // skips the inherited destructors, so the fixture's folder is not removed from the child.
        [[maybe_unused]] auto r = ::read(to_child[0], &byte, 1);
        ::_exit(0);
    }
    // The destructor also runs when an ASSERT returns early from the test body.
    struct Reap {  // a failed assertion must not leave the holder waiting for ever
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{holder};
    char taken = 0;
    // The write must not start before the other program holds the lock.
    ASSERT_EQ(::read(to_parent[0], &taken, 1), 1);
    ASSERT_EQ(taken, 1);

    SharedTransport transport([] {});
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    // Clearing the log means only the write's reports could show up in the check below, not the
    // rescan's.
    transport.keyboard().ClearLog();
    // The write's lock wait is measured on this clock, which the test reads afterwards.
    ManualClock clock;
    const SequenceResult result = Write(manager, &clock);
    const Status status = result.status();
    EXPECT_TRUE(status.Is(ErrorCode::kBusy)) << status.reason();
    EXPECT_NE(status.reason().find("(process " + std::to_string(holder) + ")"), std::string::npos)
        << status.reason();
    EXPECT_NE(status.reason().find(std::to_string(kDeviceLockBudgetMs) + " ms"), std::string::npos);
    EXPECT_GE(clock.NowMs(), kDeviceLockBudgetMs) << "it waited its budget first";
    EXPECT_TRUE(transport.keyboard().log().empty()) << "nothing of the write was sent";

    // The holder done: the next write goes through.
    char done = 0;
    // Once the child reads this byte it exits, and the following write is expected to succeed.
    ASSERT_EQ(::write(to_child[1], &done, 1), 1);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(Write(manager, &clock).ok());
    for (const int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

TEST_F(DeviceLockTest, ALockFileThatIsNotPlainlyThisUsersIsRefused) {
    const std::string path = LockPath();
    struct Case {
        const char* what;
        std::function<bool()> plant;  // false: cannot be arranged here
        // says is a substring the reason must contain; the folder case's "" matches any reason.
        const char* says;
    } cases[] = {
        {"a link", [&] { return ::symlink((runtime_ / "elsewhere").c_str(), path.c_str()) == 0; },
         "is a link"},
        {"a folder", [&] { return ::mkdir(path.c_str(), 0700) == 0; }, ""},
        {"another user's file",
         [&] {
             test::WriteFile(path, "");
             // chown to another user needs root, so as a normal user this case cannot be planted.
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         },
         "belongs to user 65534"},
    };
    for (const auto& c : cases) {
        // Each case first clears the path: unlink removes a link or file and rmdir a folder,
        // whichever the previous case left.
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        if (!c.plant()) {
            // The case is counted as a failure rather than skipped, so a run without root still
            // shows it went unchecked.
            ADD_FAILURE_AT(__FILE__, __LINE__) << "could not plant " << c.what;
            continue;
        }
        DeviceLockFile lock(runtime_.path(), kName);
        const Status status = lock.Acquire(0);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.reason().find(path), std::string::npos) << status.reason();
        EXPECT_NE(status.reason().find(c.says), std::string::npos) << status.reason();
        // Following the link would have made its target, so the target's absence shows the link
        // was not followed.
        EXPECT_FALSE(test::FileExists(runtime_ / "elsewhere")) << "the link was not followed";
    }
}

TEST_F(DeviceLockTest, AKeyboardNoOtherProgramCanReachNeedsNoLockFile) {
    sim::SimTransport transport(std::make_shared<sim::SimulatedKeyboard>());
    HidDeviceManager manager(transport);
    manager.AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
    manager.Rescan();
    EXPECT_TRUE(Write(manager).ok());
    // No hold and no lock file: with no shared name, the write went out without taking the lock.
    EXPECT_EQ(manager.lock_waits().holds, 0);
    EXPECT_FALSE(test::FileExists(LockPath()));
}

}  // namespace
}  // namespace brevant
