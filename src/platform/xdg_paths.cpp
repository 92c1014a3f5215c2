#include "platform/xdg_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The folder $XDG_RUNTIME_DIR names, when it is one this user alone may write into.
bool UsableXdgRuntimeDir(const std::string& dir) {
    if (dir.empty() || dir.front() != '/') return false;
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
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

Result<std::string> PrivateRuntimeDir(std::string_view fallbackName,
                                      const std::string& fallbackParent) {
    if (const std::string xdg = EnvOrEmpty("XDG_RUNTIME_DIR"); UsableXdgRuntimeDir(xdg)) {
        return WithSlash(xdg);
    }
    const uid_t uid = ::geteuid();
    const std::string folder =
        WithSlash(fallbackParent) + std::string(fallbackName) + "-" + std::to_string(uid);
    const bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        return Result<std::string>::Fail("cannot create the folder " + folder + ": " +
                                         std::strerror(errno));
    }
    // Whatever stands there is judged through the opened folder itself, so a link planted in
    // its place is refused rather than followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return Result<std::string>::Fail(folder + " is not a folder (a link or a file)");
        }
        return Result<std::string>::Fail("cannot open the folder " + folder + ": " +
                                         std::strerror(error));
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::string("cannot examine it: ") + std::strerror(errno);
    } else if (st.st_uid != uid) {
        problem = "it belongs to user " + std::to_string(st.st_uid) + ", not to user " +
                  std::to_string(uid);
    } else if (created && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) == 0) {
        st.st_mode = (st.st_mode & ~07777) | 0700;  // narrowed by the umask on creation
    }
    if (problem.empty() && (st.st_mode & 07777) != 0700) {
        problem = "its mode is " + ModeText(st.st_mode) + ", not 0700";
    }
    ::close(fd);
    if (!problem.empty()) {
        return Result<std::string>::Fail("the folder " + folder + " is not private: " + problem);
    }
    return WithSlash(folder);
}

bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    // Every folder above the last one, from the top down; failures (mostly "exists") are
    // judged by the final creation, which then reports the first of them in errno (a folder
    // that could not be made, rather than "no such file" for the one below it).
    int above_error = 0;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (slash + 1 == path.size()) break;
        if (::mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST &&
            above_error == 0) {
            above_error = errno;
        }
    }
    std::string full = path;
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    if (::mkdir(full.c_str(), 0755) == 0) return true;
    if (errno == EEXIST && IsFolder(full)) return true;
    if (errno == ENOENT && above_error != 0) errno = above_error;
    return false;
}

}  // namespace brevant
