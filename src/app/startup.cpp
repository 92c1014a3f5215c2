/*
 * Prepares the process before any window exists: it chooses the blocker name, ends a leftover
 * blocker, reads the language number, creates the database folder and names the single-instance
 * lock file.
 */
#include "app/startup.h"

#include <cctype>
#include <cstdlib>

#include "app/language_number.h"
#include "app/paths.h"
#include "platform/process.h"
#include "platform/xdg_paths.h"

namespace brevant {

std::string BlockerProcessName() {
    const char* name = std::getenv("BREVANT_BLOCKER_NAME");
    if (name == nullptr || *name == '\0') return kBlockerProcessName;
    std::string lower(name);
    // Each byte goes through unsigned char so that std::tolower always gets a valid value;
    // "MyBlocker.EXE" becomes "myblocker.exe".
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

void PrepareProcess(AppEnvironment& env, const SettingsKeyStore& settings,
                    std::string_view blockerName) {
    TerminateProcessByName(blockerName);
    env.language_number = ReadLanguageNumber(settings, kApplicationNameU);
    // Relies on documents_data_folder already ending with '/'.
    CreateFolder(env.documents_data_folder + "db");
}

Result<std::string> InstanceLockPath() {
    return RuntimeFilePath(std::string(kApplicationName) + ".lock");
}

}  // namespace brevant
