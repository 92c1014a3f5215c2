/*
 * Turns a target into an argument vector and starts it without waiting. TryShellOpen refuses an
 * empty target, ShellOpenCommand chooses between running the file and handing it to xdg-open, and
 * StartDetached spawns the program in a new session and reaps it on a detached thread; ShellOpen
 * only reduces that Status to a bool.
 */
#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace brevant {
namespace {

// Needs a regular file that this process may execute, so a searchable directory is not run.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// True when the text before the first colon is not empty and holds only letters, digits, '+', '-'
// and '.', as in "https:"; a colon at the start means no scheme.
bool HasScheme(const std::string& target) {
    const auto colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> ShellOpenCommand(const std::string& target) {
    // Tested first, so an executable file is started itself even when given by an absolute path.
    if (IsExecutableFile(target)) return {target};
    if (target.empty() || target.front() == '/' || HasScheme(target)) return {"xdg-open", target};
    // A relative path that names an existing file stays a path; anything else is an address.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return {"xdg-open", target};
    return {"xdg-open", "http://" + target};
}

Status StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return Status::Fail("there is no program to start");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A session of its own, so that closing the program does not take the opened one along.
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // posix_spawnp searches PATH when args[0] has no slash, and it returns the error number
    // instead of setting errno, which is why rc goes to strerror.
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == ENOENT && argv[0] == "xdg-open") {
        return Status::Fail(
            "no program to open it is installed (xdg-open, from the xdg-utils package, was not "
            "found)");
    }
    if (rc != 0) return Status::Fail(argv[0] + " could not be started: " + std::strerror(rc));
    // Reap it in the background so that no zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return Status::Ok();
}

Status TryShellOpen(const std::string& target) {
    if (target.empty()) return Status::Fail("there is nothing to open");
    return StartDetached(ShellOpenCommand(target));
}

bool ShellOpen(const std::string& target) {
    return TryShellOpen(target).ok();
}

}  // namespace brevant
