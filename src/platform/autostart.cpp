/*
 * Creates and removes the autostart desktop entry. AutostartEntryPath picks the file under the
 * config home, and AutostartEntryText gives an entry whose Exec line runs the given executable.
 * SetAutostart then writes that file or deletes it. The file's existence, as IsAutostartOn checks
 * it, is the only state kept. Writing creates the folder first and then goes through
 * WriteFileAtomically; removing a file that is already gone succeeds.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/xdg_paths.h"

namespace brevant {

namespace {

// A desktop entry's Exec argument: quoted, with the characters that are special inside quotes
// escaped, then the string value's own escaping of backslashes and the field-code character.
std::string QuotedExecArgument(const std::string& path) {
    // Two escaping passes, in this order: first the Exec quoting, then the string-value escaping
    // of backslashes and percent signs. Example: a"b%c becomes "a\"b%c" after the first pass and
    // "a\\"b%%c" after the second.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

// The folder part before the last slash; a bare name with no slash gives ".".
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string AutostartEntryPath(const std::string& config_home) {
    // Only one trailing slash is trimmed, so "/home/u/.config/" gives
    // "/home/u/.config/autostart/..." without a doubled slash.
    std::string base = config_home.empty() ? XdgConfigHome() : config_home;
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/autostart/" + kAutostartFileName;
}

std::string OwnExecutablePath() {
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // (-1) gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool IsAutostartOn(const std::string& entry_path) {
    struct stat info {};
    // stat follows links, so a link to a regular file counts as on; a folder at that path does
    // not.
    return ::stat(entry_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string AutostartEntryText(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brevant Driver\n"
           "Comment=Keyboard settings, lights and macros\n"
           "Exec=" +
           QuotedExecArgument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status SetAutostart(bool on, const std::string& entry_path, const std::string& executable) {
    if (on) {
        // The folder must exist first, because WriteFileAtomically puts its temporary file beside
        // the entry.
        const std::string folder = Parent(entry_path);
        if (!CreateFolder(folder)) {
            return Status::Fail("cannot create the folder " + folder + ": " + std::strerror(errno));
        }
        if (const std::error_code e =
                WriteFileAtomically(entry_path, AutostartEntryText(executable))) {
            return Status::Fail("cannot write " + entry_path + ": " + e.message());
        }
        return Status::Ok();
    }
    // ENOENT is accepted, so turning autostart off when it is already off succeeds. errno is read
    // before any other call can change it.
    if (::unlink(entry_path.c_str()) != 0 && errno != ENOENT) {
        return Status::Fail("cannot remove " + entry_path + ": " + std::strerror(errno));
    }
    return Status::Ok();
}

}  // namespace brevant
