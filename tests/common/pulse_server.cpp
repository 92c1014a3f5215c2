/*
 * Runs a private PulseAudio daemon for tests and drives it. The constructor makes a temporary
 * folder with an "rt" subfolder and a socket path, then calls Start, which spawns pulseaudio with
 * one null sink per name plus a unix socket module and polls that socket until it accepts
 * connections. Stop kills and reaps the child, and the destructor stops it and then deletes the
 * folder. Pactl runs pactl against the same address, ScopedTone feeds a sine wave from its own
 * thread through the simple API, and WaitForSound polls a capture until a sample passes a level.
 */
#include "common/pulse_server.h"

#include <pulse/simple.h>

#include "platform/pulse_capture.h"
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <fcntl.h>

extern char** environ;

namespace brevant::test {
namespace {

constexpr const char* kPulseaudio = "/usr/bin/pulseaudio";
constexpr const char* kPactl = "/usr/bin/pactl";
constexpr int kStartWaitMs = 10000;

// Readiness is judged by whether a fresh connect succeeds. A path longer than sun_path minus one
// is cut short, and the zeroed struct keeps the final terminator.
bool Accepts(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool quiet) {
    // Copies are made so that data() yields the writable char pointers that argv and envp need.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string_view var(*p);
        bool replaced = false;
        for (const auto& s : env) {
            // Compares names up to and including '=', so "HOME=/x" replaces an inherited
            // "HOME=..." but not "HOMEDIR=...".
            if (var.substr(0, var.find('=') + 1) == std::string_view(s).substr(0, s.find('=') + 1)) {
                replaced = true;
            }
        }
        if (!replaced) envp.push_back(*p);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // argv[0] is used as the path with no PATH search, so callers pass absolute program paths.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

}  // namespace

ScopedPulseServer::ScopedPulseServer(std::vector<std::string> sinks) : sinks_(std::move(sinks)) {
    char templ[] = "/tmp/brevant-pulse-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. On failure dir_ stays empty, so Start returns false
    // and the destructor removes nothing.
    if (::mkdtemp(templ) == nullptr) {
        why_not_ = "no folder for the sound server";
        return;
    }
    dir_ = templ;
    ::mkdir((dir_ + "/rt").c_str(), 0700);
    socket_ = dir_ + "/native";
    Start();
}

ScopedPulseServer::~ScopedPulseServer() {
    Stop();
    if (!dir_.empty()) {
        const std::string rm = "rm -rf '" + dir_ + "'";
        [[maybe_unused]] int ignored = std::system(rm.c_str());
    }
}

bool ScopedPulseServer::Start() {
    if (pid_ > 0) return true;
    if (dir_.empty()) return false;
    if (::access(kPulseaudio, X_OK) != 0) {
        why_not_ = "pulseaudio is not installed";
        return false;
    }
    ::unlink(socket_.c_str());
    std::vector<std::string> args = {kPulseaudio, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disable-shm=yes", "--use-pid-file=no", "--realtime=no",
                                     "--high-priority=no", "--log-target=stderr"};
    for (const auto& sink : sinks_) {
        args.push_back("-L");
        args.push_back("module-null-sink sink_name=" + sink + " rate=48000");
    }
    args.push_back("-L");
    args.push_back("module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1");
    // These variables point into the temporary folder, so the daemon reads no config or runtime
    // state of the user running the tests.
    pid_ = Spawn(args, {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_ + "/rt", "XDG_CONFIG_HOME=" + dir_},
                 true);
    if (pid_ <= 0) {
        why_not_ = "pulseaudio could not be started";
        return false;
    }
    // Polls every 20 ms for up to 10 s, and stops early once waitpid reports that the child has
    // exited.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Accepts(socket_)) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        ::usleep(20000);
    }
    Stop();
    why_not_ = "pulseaudio did not start";
    return false;
}

void ScopedPulseServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::unlink(socket_.c_str());
}

bool ScopedPulseServer::Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {kPactl, "--server=" + address()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = Spawn(all, {}, true);
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal counts as a failure, as does any nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ScopedTone::ScopedTone(const std::string& server, const std::string& sink, double frequency,
                       double amplitude) {
    // The parameters are captured by copy, so the thread keeps its own server and sink strings
    // after the constructor returns.
    thread_ = std::thread([=, this] {
        const pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof(attr));
        // 48000 frames × 2 channels × 4 bytes / 50 = 7680 bytes. The fields left at 0xff tell the
        // server to choose those values itself.
        attr.tlength = 48000 * 2 * 4 / 50;  // 20 ms
        int error = 0;
        pa_simple* out = pa_simple_new(server.c_str(), "brevant-test", PA_STREAM_PLAYBACK,
                                       sink.c_str(), "tone", &spec, nullptr, &attr, &error);
        // If the stream cannot open, the thread ends with playing_ false and started_ns_ left at
        // 0.
        if (out == nullptr) return;
        playing_ = true;
        float buffer[480 * 2];
        long t = 0;
        while (!stop_) {
            // Each chunk is 480 frames, which is 10 ms at 48 kHz. t counts frames across chunks,
            // so the phase runs on without a jump.
            for (int i = 0; i < 480; ++i, ++t) {
                const float s = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * t / 48000.0));
                buffer[2 * i] = s;
                buffer[2 * i + 1] = s;
            }
            // Recorded once, just before the first write.
            if (started_ns_ == 0) {
                started_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
            }
            // The blocking write paces the loop, and stop_ is checked once per chunk.
            if (pa_simple_write(out, buffer, sizeof(buffer), &error) < 0) break;
        }
        pa_simple_free(out);
        playing_ = false;
    });
}

ScopedTone::~ScopedTone() {
    // The thread notices stop_ only after its current write returns, so join can wait about one
    // chunk.
    stop_ = true;
    thread_.join();
}

bool WaitForSound(const std::string& server, float level) {
    PulseCapture capture(server);
    if (!capture.Start()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        float loudest = 0;
        // loudest is reset on each pass, so only packets drained since the previous poll count.
        capture.Drain([&](std::span<const float> packet) {
            for (float v : packet) loudest = std::max(loudest, std::fabs(v));
        });
        if (loudest > level) return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace brevant::test
