/*
 * Finds processes by reading /proc, starts programs with posix_spawnp and tests whether a pid
 * still runs with waitpid and kill. TerminateProcessByName names each process through
 * ProcessExecutableName; the other functions stand alone.
 */
#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <cstring>
#include <sstream>

#include "platform/utf.h"

namespace brevant {
namespace {

std::string Basename(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ProcessExecutableName(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    char buffer[4096];
    // readlink adds no terminator, so the returned length builds the string; a link that cannot be
    // read, such as one refused for lack of permission, falls back to the command line.
    const ssize_t n = ::readlink((base + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    if (n > 0) {
        std::string exe(buffer, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // The kernel appends " (deleted)" to the link when the executable was removed; cutting it
        // keeps the name comparable.
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        return Basename(exe);
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string argv0;
    // The first NUL-separated field of cmdline is argv[0]; a file that cannot be read leaves it
    // empty.
    std::getline(cmdline, argv0, '\0');
    return Basename(argv0);
}

bool TerminateProcessByName(std::string_view lowerName) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    // Sorted numerically because readdir returns entries in no set order.
    std::sort(pids.begin(), pids.end());
    for (const pid_t pid : pids) {
        std::string exe = ProcessExecutableName(pid);
        // Names are cut to 260 characters before comparing, so a lowerName longer than that never
        // matches.
        if (exe.size() > 260) exe.resize(260);
        if (AsciiLower(exe) == lowerName) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    return true;
}

Result<pid_t> SpawnProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) {
        return Result<pid_t>::Fail(ErrorCode::kInvalidArgument, "no program to start");
    }
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers; the strings they point to live in argv for the
    // whole call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args.front(), nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        // posix_spawnp returns its error number rather than setting errno.
        return Result<pid_t>::Fail("cannot start " + argv.front() + ": " + std::strerror(rc));
    }
    return pid;
}

bool ProcessRunning(pid_t pid) {
    if (pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return false;  // our child, ended and reaped now
    if (r == 0) return true;     // our child, still running
    // Not our child: it runs while it can be signalled (or exists under another user).
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace brevant
