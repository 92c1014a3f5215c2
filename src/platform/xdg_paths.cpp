#include "platform/xdg_paths.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace brevant {
namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDir() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/tmp";
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs as xdg-user-dirs writes it.
std::string DocumentsFromUserDirs() {
    std::ifstream in(XdgConfigHome() + "user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.rfind("$HOME", 0) == 0) value = HomeDir() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

}  // namespace

std::string XdgConfigHome() {
    std::string dir = EnvOrEmpty("XDG_CONFIG_HOME");
    if (dir.empty() || dir.front() != '/') dir = HomeDir() + "/.config";
    return WithSlash(dir);
}

std::string XdgDocumentsDir() {
    std::string dir = EnvOrEmpty("XDG_DOCUMENTS_DIR");
    if (dir.empty() || dir.front() != '/') dir = DocumentsFromUserDirs();
    if (dir.empty()) dir = HomeDir() + "/Documents";
    return WithSlash(dir);
}

std::string XdgRuntimeDir() {
    std::string dir = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (dir.empty() || dir.front() != '/') dir = "/tmp";
    return WithSlash(dir);
}

bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    // Every folder above the last one, from the top down; failures (mostly "exists") are
    // ignored here and judged by the final creation.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (slash + 1 == path.size()) break;
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    std::string full = path;
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    if (::mkdir(full.c_str(), 0755) == 0) return true;
    return errno == EEXIST && IsFolder(full);
}

}  // namespace brevant
