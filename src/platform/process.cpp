#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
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
    const ssize_t n = ::readlink((base + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    if (n > 0) {
        std::string exe(buffer, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        return Basename(exe);
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string argv0;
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
    std::sort(pids.begin(), pids.end());
    for (const pid_t pid : pids) {
        std::string exe = ProcessExecutableName(pid);
        if (exe.size() > 260) exe.resize(260);
        if (AsciiLower(exe) == lowerName) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    return true;
}

}  // namespace brevant
