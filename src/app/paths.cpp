/*
 * Finds the program's folders and its runtime files from the environment, /proc and the XDG
 * helpers, and every folder text it returns ends with '/'.
 */
#include "app/paths.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/xdg_paths.h"

namespace brevant {

std::string ProgramFolder() {
    if (const char* overridden = std::getenv("BREVANT_PROGRAM_FOLDER");
        overridden != nullptr && *overridden != '\0') {
        std::string folder = overridden;
        // A slash is added so that callers can append a file name directly, e.g. "/opt/b" becomes
        // "/opt/b/".
        if (folder.back() != '/') folder.push_back('/');
        return folder;
    }
    char buffer[4096];
    // readlink writes no terminator, so n alone marks the end of the text; when readlink fails,
    // the current folder "./" is used.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "./";
    std::string exe(buffer, static_cast<size_t>(n));
    // Keeps everything up to and including the last '/', e.g. "/usr/bin/brevant" gives
    // "/usr/bin/".
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string DocumentsDataFolder() {
    return XdgDocumentsDir() + std::string(kApplicationName) + " Files/";
}

Result<std::string> RuntimeFilePath(std::string_view name) {
    const Result<std::string> folder = PrivateRuntimeDir("brevant-driver");
    if (!folder) return Result<std::string>::Fail(folder.reason());
    return *folder + std::string(name);
}

}  // namespace brevant
