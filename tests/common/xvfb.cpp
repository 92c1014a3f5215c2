#include "common/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace brevant::test {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kDisplayFd = 3;  // where the server writes its display number
constexpr int kStartWaitMs = 10000;

}  // namespace

ScopedXvfb::ScopedXvfb() {
    if (::access(kXvfb, X_OK) != 0) {
        why_not_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_not_ = "no pipe for Xvfb";
        return;
    }
    // Above the descriptor the child gets, so that dup2 makes a new one without close-on-exec.
    const int write_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);

    // -noreset: the server would otherwise reset, refusing connections for a moment, each time
    // its last client leaves (between two tests).
    std::vector<std::string> args = {kXvfb,      "-displayfd", std::to_string(kDisplayFd),
                                     "-noreset", "-nolisten",  "tcp",
                                     "-screen",  "0",          "640x480x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid_, kXvfb, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        why_not_ = "Xvfb could not be started";
        return;
    }

    // The server writes its display number once it takes connections.
    std::string number;
    pollfd readable = {fds[0], POLLIN, 0};
    while (::poll(&readable, 1, kStartWaitMs) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        Stop();
        why_not_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
}

ScopedXvfb::~ScopedXvfb() {
    Stop();
}

void ScopedXvfb::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace brevant::test
