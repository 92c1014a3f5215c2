// The shared simulated keyboard: its server, the client transport over the socket, joining and
// starting the server, and several programs on one keyboard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/test_support.h"
#include "device/hid_device_manager.h"
#include "device/transfer.h"
#include "protocol/key_table.h"
#include "protocol/report_frame.h"
#include "protocol/system_settings.h"
#include "sim/shared_sim_client.h"
#include "sim/shared_sim_server.h"
#include "sim/shared_sim_wire.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

const std::string kServerProgram = std::string(BREVANT_PROGRAM_DIR) + "/brevant-simkbd";

// Waits (at most about two seconds) until `done` holds.
template <typename F>
bool Eventually(F done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// A socket bound at `path` (a stand-in for a server of someone else); closed at the end.
struct BoundSocket {
    int fd = -1;
    explicit BoundSocket(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~BoundSocket() { ::close(fd); }
};

// One program on the shared keyboard: its transport, a device manager that has scanned it, and
// the keyboard's other calls.
struct Program {
    sim::SharedSimulation joined;
    std::unique_ptr<HidDeviceManager> manager;
    DeviceTarget target;

    explicit Program(sim::SharedSimulation j) : joined(std::move(j)) {
        manager = std::make_unique<HidDeviceManager>(*joined.transport);
        manager->AddWantedDevice(sim::kSimVendorId, sim::kSimProductId, u"");
        manager->Rescan();
        target = DeviceTarget{manager.get(), 0, 1, nullptr};
    }
    sim::RemoteSimKeyboard& keyboard() { return *joined.keyboard; }
};

class SharedSim : public ::testing::Test {
  protected:
    test::TempDir home;
    std::string runtime = home / "run";
    std::optional<test::ScopedEnv> runtime_env;
    std::unique_ptr<sim::SharedSimServer> server;
    std::thread serving;

    void SetUp() override {
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        runtime_env.emplace("XDG_RUNTIME_DIR", runtime);
    }
    void TearDown() override { StopServer(); }

    std::string SocketPath() const { return runtime + "/" + sim::kSimSocketName; }
    std::string LockPath() const { return runtime + "/" + sim::kSimLockName; }

    // A server of this process, serving until the test ends.
    void StartServer() {
        sim::SimServerOptions options;
        options.socket_path = SocketPath();
        options.lock_path = LockPath();
        options.linger_ms = 600000;
        server = std::make_unique<sim::SharedSimServer>(options);
        ASSERT_EQ(server->Listen(), sim::SharedSimServer::Start::kServing) << server->problem();
        serving = std::thread([this] { server->Run(); });
    }
    void StopServer() {
        if (!server) return;
        server->Stop();
        serving.join();
        server.reset();
    }
    // Joins the running server; never starts one.
    std::unique_ptr<Program> Join() {
        sim::JoinOptions options;
        options.server_program = home / "no-such-server";
        auto joined = sim::JoinSharedSimulation(options);
        EXPECT_TRUE(joined) << joined.reason();
        if (!joined) return nullptr;
        return std::make_unique<Program>(std::move(*joined));
    }
};

SystemSettings SomeSettings(bool game_mode) {
    SystemSettings s;
    s.game_mode = game_mode;
    s.disable_win = true;
    return s;
}

KeyTable SomeKeyTable(uint8_t fill) {
    KeyTable table{};
    for (size_t i = 0; i < 100; ++i) table[i] = fill;
    table[kKeyTableSentBytes - 2] = 0xAA;
    table[kKeyTableSentBytes - 1] = 0x55;
    return table;
}

TEST_F(SharedSim, AProgramWritesThroughTheSocketAndTheServersKeyboardHoldsIt) {
    StartServer();
    auto program = Join();
    ASSERT_TRUE(program);

    // The interfaces are those of the keyboard itself.
    sim::SimTransport local(std::make_shared<sim::SimulatedKeyboard>());
    const auto expected = local.Enumerate(0, 0);
    const auto listed = program->joined.transport->Enumerate(0, 0);
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].path, expected[i].path);
        EXPECT_EQ(listed[i].product, expected[i].product);
        EXPECT_EQ(listed[i].usage_page, expected[i].usage_page);
        EXPECT_EQ(listed[i].interface_number, expected[i].interface_number);
    }
    ASSERT_EQ(program->manager->DeviceCount(), 1u);
    EXPECT_EQ(program->manager->DeviceInfo(0)->product, sim::kSimProduct);

    // Whole writes through the transfers, as the programs send them.
    ASSERT_TRUE(SendSystemSettings(program->target, 1, SomeSettings(true)).ok());
    const KeyTable table = SomeKeyTable(0x42);
    ASSERT_TRUE(UploadKeyLayer(program->target, KeyLayer::kBase, table).ok());
    const auto held = server->keyboard()->settings();
    ASSERT_TRUE(held.received);
    EXPECT_TRUE(held.game_mode());
    EXPECT_TRUE(held.block_win());
    EXPECT_EQ(server->keyboard()->key_table(0).bytes[0], 0x42);
    // And the program reads back what the server's keyboard holds.
    EXPECT_EQ(program->keyboard().settings().bytes, held.bytes);
    const auto remote_table = program->keyboard().key_table(0);
    EXPECT_TRUE(remote_table.received);
    EXPECT_TRUE(remote_table.finished);
    EXPECT_EQ(remote_table.bytes, server->keyboard()->key_table(0).bytes);
    EXPECT_EQ(program->keyboard().ShownLeds().changes, server->keyboard()->ShownLeds().changes);
    EXPECT_EQ(program->keyboard().interleavings().count, 0u);

    // A refusal is a refusal: twice, so that the repeat is refused too.
    program->keyboard().NakCommandOnce(0x17);
    program->keyboard().NakCommandOnce(0x17);
    const auto refused = SendSystemSettings(program->target, 1, SomeSettings(false));
    EXPECT_TRUE(refused.status().Is(ErrorCode::kRefused)) << refused.status().reason();
    EXPECT_TRUE(server->keyboard()->settings().game_mode());

    // A keyboard pulled out fails the sends.
    program->keyboard().Unplug();
    EXPECT_FALSE(server->keyboard()->plugged());
    EXPECT_FALSE(SendSystemSettings(program->target, 1, SomeSettings(false)).ok());
    EXPECT_TRUE(program->joined.transport->Enumerate(0, 0).empty());
    program->keyboard().Plug();
    EXPECT_TRUE(program->keyboard().plugged());

    // A server that has gone fails the sends and the calls, and says so.
    program->manager->Rescan();
    ASSERT_TRUE(SendSystemSettings(program->target, 1, SomeSettings(false)).ok());
    StopServer();
    EXPECT_FALSE(SendSystemSettings(program->target, 1, SomeSettings(true)).ok());
    EXPECT_FALSE(program->keyboard().plugged());
    EXPECT_FALSE(program->keyboard().last_error().empty());
}

TEST_F(SharedSim, TwoProgramsInterleavingAWriteSpoilItAndTheIntruderIsRefused) {
    StartServer();
    auto a = Join();
    auto b = Join();
    ASSERT_TRUE(a && b);
    const KeyTable table = SomeKeyTable(0x42);

    // A announces its key table and sends five of its nine chunks; B's settings write comes in
    // between; A sends the rest and finishes. A cannot tell; the keyboard can.
    ASSERT_TRUE(SendCommand(a->target, Command::kBegin));
    ASSERT_TRUE(SendCommand(a->target, Command::kKeyTableBase, 0, 9));
    ASSERT_TRUE(TransferChunks(*a->manager, table.data(), 6 * 64, 0, 1, false).ok());
    const auto intruded = SendSystemSettings(b->target, 1, SomeSettings(true));
    EXPECT_TRUE(intruded.status().Is(ErrorCode::kRefused)) << intruded.status().reason();
    ASSERT_TRUE(TransferChunks(*a->manager, table.data() + 5 * 64, 5 * 64, 0, 1, false).ok());
    ASSERT_TRUE(SendCommand(a->target, Command::kEndOfData));
    ASSERT_TRUE(SendCommand(a->target, Command::kFinish));

    const auto faults = a->keyboard().interleavings();
    ASSERT_EQ(faults.count, 1u);
    ASSERT_EQ(faults.list.size(), 1u);
    EXPECT_EQ(faults.list[0].open_command, 0x11);
    EXPECT_EQ(faults.list[0].intruding_command(), 0x18);
    EXPECT_EQ(faults.list[0].reports, 4);  // B's begin and its answer, repeated once
    EXPECT_NE(faults.list[0].write_client, faults.list[0].intruder);
    EXPECT_FALSE(a->keyboard().key_table(0).received);
    EXPECT_FALSE(a->keyboard().settings().received);
    // The log tells the two programs apart.
    for (const auto& e : b->keyboard().log()) {
        if (e.kind == sim::ReportKind::Send && e.bytes[2] == 0x11) {
            EXPECT_EQ(e.client, faults.list[0].write_client);
        }
    }

    // The same two writes one after the other: both taken, no new fault.
    ASSERT_TRUE(UploadKeyLayer(a->target, KeyLayer::kBase, table).ok());
    ASSERT_TRUE(SendSystemSettings(b->target, 1, SomeSettings(true)).ok());
    EXPECT_EQ(b->keyboard().interleavings().count, 1u);
    EXPECT_TRUE(b->keyboard().key_table(0).received);
    EXPECT_TRUE(b->keyboard().settings().game_mode());
}

TEST_F(SharedSim, AWaitingReadHoldsUpNoSendAndWakeReaderEndsIt) {
    StartServer();
    auto program = Join();
    ASSERT_TRUE(program);
    auto& transport = *program->joined.transport;
    const std::string vendor_path = server->keyboard()->PathOf(2);

    // An injected action report reaches a reader on the vendor interface.
    auto reader = transport.OpenPath(vendor_path);
    ASSERT_TRUE(reader);
    uint8_t buffer[65] = {};
    std::atomic<int> got{0};
    std::thread reading([&] { got = reader->ReadInputReport(buffer, sizeof(buffer), 20000); });
    program->keyboard().InjectInputReport({0x05, 0x00, 0x07, 0x00});
    reading.join();
    EXPECT_EQ(got, 4);
    EXPECT_EQ(buffer[2], 0x07);
    EXPECT_EQ(reader->ReadInputReport(buffer, sizeof(buffer), 0), 0);  // nothing more

    // While the reader waits, a whole write goes through on the configuration interface.
    std::atomic<bool> read_done{false};
    std::thread waiting([&] {
        got = reader->ReadInputReport(buffer, sizeof(buffer), 20000);
        read_done = true;
    });
    ASSERT_TRUE(SendSystemSettings(program->target, 1, SomeSettings(true)).ok());
    EXPECT_FALSE(read_done);
    reader->WakeReader();
    waiting.join();
    EXPECT_EQ(got, kInputReadWoken);
    EXPECT_EQ(reader->ReadInputReport(buffer, sizeof(buffer), 20000), kInputReadWoken);

    // A woken interface still sends: the reply its read owed is taken first.
    auto config = transport.OpenPath(server->keyboard()->PathOf(1));
    ASSERT_TRUE(config);
    std::thread woken_read([&] { got = config->ReadInputReport(buffer, sizeof(buffer), 20000); });
    std::this_thread::sleep_for(50ms);
    config->WakeReader();
    woken_read.join();
    EXPECT_EQ(got, kInputReadWoken);
    uint8_t frame[65] = {0, 0x04, 0x02};
    EXPECT_EQ(config->SendFeatureReport(frame, sizeof(frame)), 65);
    EXPECT_EQ(config->GetFeatureReport(frame, sizeof(frame)), 65);
    EXPECT_EQ(frame[4], 0x01);
}

TEST_F(SharedSim, ALinkOrAnotherUsersFileInPlaceOfTheSocketOrLockIsRefusedAndNamed) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needs_root;
        std::function<void()> plant;
        const char* client_says;  // empty: the client is not concerned
        const char* server_says;
    };
    std::unique_ptr<BoundSocket> elsewhere;
    const std::string other = home / "elsewhere.socket";
    const Case cases[] = {
        {"the socket is a link to a socket of ours", false,
         [&] {
             elsewhere = std::make_unique<BoundSocket>(other);
             ASSERT_EQ(::symlink(other.c_str(), SocketPath().c_str()), 0);
         },
         "is a symbolic link", "is a symbolic link"},
        {"the socket is a plain file", false, [&] { test::WriteFile(SocketPath(), "x"); },
         "is no socket", "is no socket"},
        {"the socket belongs to another user", true,
         [&] {
             elsewhere = std::make_unique<BoundSocket>(SocketPath());
             ASSERT_EQ(::lchown(SocketPath().c_str(), 65534, 65534), 0);
         },
         "belongs to user 65534", "belongs to user 65534"},
        {"the lock file is a link", false,
         [&] {
             test::WriteFile(home / "target.lock", "");
             ASSERT_EQ(::symlink((home / "target.lock").c_str(), LockPath().c_str()), 0);
         },
         "", "is a symbolic link"},
        {"the lock file belongs to another user", true,
         [&] {
             test::WriteFile(LockPath(), "");
             ASSERT_EQ(::chown(LockPath().c_str(), 65534, 65534), 0);
         },
         "", "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) {
            std::printf("skipped (not root, cannot give a file away): %s\n", c.name);
            continue;
        }
        std::filesystem::remove(SocketPath());
        std::filesystem::remove(LockPath());
        elsewhere.reset();
        c.plant();
        const std::string named =
            std::string(c.name).find("lock") != std::string::npos ? LockPath() : SocketPath();
        struct stat before {};
        ASSERT_EQ(::lstat(named.c_str(), &before), 0);
        if (*c.client_says != '\0') {
            sim::JoinOptions options;
            options.server_program = home / "no-such-server";
            const auto joined = sim::JoinSharedSimulation(options);
            ASSERT_FALSE(joined);
            EXPECT_NE(joined.reason().find(SocketPath()), std::string::npos) << joined.reason();
            EXPECT_NE(joined.reason().find(c.client_says), std::string::npos) << joined.reason();
        }
        sim::SimServerOptions options;
        options.socket_path = SocketPath();
        options.lock_path = LockPath();
        sim::SharedSimServer refused(options);
        EXPECT_EQ(refused.Listen(), sim::SharedSimServer::Start::kFailed);
        EXPECT_NE(refused.problem().find(c.server_says), std::string::npos) << refused.problem();
        EXPECT_NE(refused.problem().find(named), std::string::npos) << refused.problem();
        // What stood there is left as it was.
        struct stat after {};
        ASSERT_EQ(::lstat(named.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }

    // A socket of ours that no server answers is stale: a server replaces it.
    std::filesystem::remove(SocketPath());
    std::filesystem::remove(LockPath());
    { BoundSocket stale(SocketPath()); }
    StartServer();
    EXPECT_TRUE(Join());
}

// The processes running the server executable for this test's runtime folder (zombies aside).
std::vector<pid_t> ServersOf(const std::string& runtime) {
    std::vector<pid_t> list;
    const std::string program = std::filesystem::canonical(kServerProgram).string();
    const std::string wanted = "XDG_RUNTIME_DIR=" + runtime;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (ec || exe.string() != program) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        stat >> pid >> comm >> state;
        if (state == "Z") continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string var;
        bool ours = false;
        while (std::getline(environ, var, '\0')) ours = ours || var == wanted;
        if (ours) list.push_back(std::stoi(name));
    }
    return list;
}

TEST_F(SharedSim, TwoProgramsStartingAtOnceShareOneServerThatEndsAfterTheLastWentAndItsLinger) {
    test::ScopedEnv linger("BREVANT_SIMKBD_LINGER_MS", "300");
    ASSERT_TRUE(ServersOf(runtime).empty());
    // Two processes join at once; each reports the server it reached, then waits to be told to
    // leave.
    int reports[2];
    int leave[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(leave), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reports[0]);
            ::close(leave[1]);
            sim::JoinOptions options;
            options.server_program = kServerProgram;
            auto joined = sim::JoinSharedSimulation(options);
            int pid = joined ? joined->server_pid : -1;
            if (joined && !joined->keyboard->plugged()) pid = -2;
            [[maybe_unused]] ssize_t n = ::write(reports[1], &pid, sizeof(pid));
            char byte;
            n = ::read(leave[0], &byte, 1);
            ::_exit(0);
        }
    }
    ::close(reports[1]);
    ::close(leave[0]);
    int pids[2] = {0, 0};
    for (int& pid : pids) ASSERT_EQ(::read(reports[0], &pid, sizeof(pid)), (ssize_t)sizeof(pid));
    ::close(reports[0]);
    EXPECT_GT(pids[0], 0);
    EXPECT_EQ(pids[0], pids[1]);
    // A server that lost the race for the lock has left; the one both reached runs.
    EXPECT_TRUE(Eventually([&] { return ServersOf(runtime).size() == 1; }));
    EXPECT_EQ(ServersOf(runtime), std::vector<pid_t>{pids[0]});

    ::close(leave[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both gone: the server ends after its linger, and takes its socket with it.
    EXPECT_TRUE(Eventually([&] { return ServersOf(runtime).empty(); }));
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(SharedSim, AServerEndsOnSigtermAndAJoinStartsAnother) {
    sim::JoinOptions options;
    options.server_program = kServerProgram;
    auto first = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(first) << first.reason();
    EXPECT_TRUE(first->started);
    first->keyboard->Unplug();
    // A second program finds it running and sees its state.
    auto second = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(second) << second.reason();
    EXPECT_FALSE(second->started);
    EXPECT_EQ(second->server_pid, first->server_pid);
    EXPECT_FALSE(second->keyboard->plugged());

    ASSERT_EQ(::kill(first->server_pid, SIGTERM), 0);
    EXPECT_TRUE(Eventually([&] { return ServersOf(runtime).empty(); }));
    EXPECT_FALSE(first->keyboard->plugged());  // the calls fail, as for a keyboard with no data
    auto third = sim::JoinSharedSimulation(options);
    ASSERT_TRUE(third) << third.reason();
    EXPECT_NE(third->server_pid, first->server_pid);
    EXPECT_TRUE(third->keyboard->plugged());  // a new keyboard
    ::kill(third->server_pid, SIGTERM);
    EXPECT_TRUE(Eventually([&] { return ServersOf(runtime).empty(); }));
}

TEST_F(SharedSim, AServerThatCannotBeStartedIsNamed) {
    sim::JoinOptions options;
    options.server_program = home / "missing-server";
    const auto joined = sim::JoinSharedSimulation(options);
    ASSERT_FALSE(joined);
    EXPECT_NE(joined.reason().find(home / "missing-server"), std::string::npos) << joined.reason();
    EXPECT_NE(joined.reason().find("cannot start"), std::string::npos) << joined.reason();
}

TEST_F(SharedSim, TheServerClosesAConnectionThatBreaksTheProtocol) {
    StartServer();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // sent after the hello
    };
    const Case cases[] = {
        {"a frame larger than a request may be", {0xFF, 0xFF, 0xFF, 0x7F, 1}},
        {"an empty frame", {0, 0, 0, 0}},
        {"an unknown request", {1, 0, 0, 0, 0xEE}},
        {"a request with fields left over",
         {3, 0, 0, 0, static_cast<uint8_t>(sim::SimOp::kPlug), 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, SocketPath().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_TRUE(sim::WriteFrame(
            fd, sim::WireWriter(sim::SimOp::kHello).U32(sim::kSimWireVersion).body()));
        std::vector<uint8_t> body;
        ASSERT_EQ(sim::ReadFrame(fd, body, sim::kSimWireMaxReply, 2000), sim::FrameRead::kOk);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  (ssize_t)c.bytes.size());
        // Closed, or reset where the server left bytes of ours unread.
        const sim::FrameRead answer = sim::ReadFrame(fd, body, sim::kSimWireMaxReply, 2000);
        EXPECT_TRUE(answer == sim::FrameRead::kClosed || answer == sim::FrameRead::kFailed)
            << static_cast<int>(answer);
        ::close(fd);
    }
    // Others are served all along.
    auto program = Join();
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->keyboard().plugged());
}

}  // namespace
}  // namespace brevant
