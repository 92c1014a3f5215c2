#include "platform/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>

namespace brevant {
namespace {

// When this run began (near enough: when the program was loaded). Files written before it by a
// process that has ended cannot be in use by anyone.
const std::chrono::system_clock::time_point kRunStarted = std::chrono::system_clock::now();

constexpr std::string_view kTemporaryMark = ".brevant-";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::error_code Errno(int error) {
    return std::error_code(error != 0 ? error : EIO, std::generic_category());
}

bool ModeAllowsWriting(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The file a path names after following links (the path itself when it is no link). A link to
// a file that does not exist yet names the file the link would point to.
std::error_code ResolveLinks(const std::string& path, std::string* target) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return {};
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) return Errno(errno);
        std::string link(buffer, static_cast<size_t>(n));
        if (!link.empty() && link.front() != '/') {
            const size_t slash = current.rfind('/');
            link =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
        current = link;
    }
    return Errno(ELOOP);
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<pid_t> PidFromDigits(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

bool FileAllowsWriting(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && ModeAllowsWriting(st) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes) {
    std::string target;
    if (const auto error = ResolveLinks(path, &target)) return error;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Errno(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode)) return Errno(EISDIR);
        if (!S_ISREG(old.st_mode)) return Errno(EINVAL);
        if (!ModeAllowsWriting(old)) return Errno(EACCES);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Errno(errno);
    }

    // The temporary file: hidden, beside the target, a name no one else uses. The target's
    // name is shortened so that the temporary name stays within the 255 bytes a name may have.
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name =
        (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    // What a killed writer left beside it goes first.
    RemoveStaleTemporaryFiles(folder.empty() ? std::string(".") : folder);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "." + name + std::string(kTemporaryMark) + std::to_string(::getpid()) +
               "-" + std::to_string(counter++) + std::string(kTemporarySuffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return Errno(errno);
    }
    if (fd < 0) return Errno(EEXIST);

    int error = 0;
    if (exists) {
        // Owner first, as a change of owner clears set-id bits that the mode then restores.
        // Only root may give a file away; for anyone else the new file stays their own.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) error = errno;
        if (error == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) WriteAll(fd, bytes, &error);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return Errno(error);
    }
    return {};
}

std::optional<pid_t> TemporaryFileOwner(std::string_view name) {
    // ".<file>.brevant-<pid>-<n>.tmp"
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporarySuffix)) {
        return std::nullopt;
    }
    name.remove_suffix(kTemporarySuffix.size());
    const size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view numbers = name.substr(mark + kTemporaryMark.size());
    const size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view counter = numbers.substr(dash + 1);
    if (counter != "0" && !PidFromDigits(counter)) return std::nullopt;
    return PidFromDigits(numbers.substr(0, dash));
}

bool LeftByEndedProcess(const std::string& path, pid_t pid) {
    if (pid <= 0 || pid == ::getpid()) return false;
    // A process of another user that still runs answers EPERM.
    if (::kill(pid, 0) == 0 || errno != ESRCH) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return written < kRunStarted;
}

int RemoveFilesLeftBehind(const std::string& folder,
                          std::optional<pid_t> (*owner)(std::string_view name)) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const std::optional<pid_t> pid = owner(name);
        if (!pid) continue;
        const std::string path = prefix + std::string(name);
        if (LeftByEndedProcess(path, *pid) && ::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    return RemoveFilesLeftBehind(folder, TemporaryFileOwner);
}

}  // namespace brevant
