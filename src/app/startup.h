// Start-up steps that prepare the process before any window exists. The window steps live with
// the windows; the keyboards are opened through a KeyboardSession.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/settings_key.h"

namespace brevant {

inline constexpr char kBlockerProcessName[] = "disablewinkey.exe";
// The blocker's name for this run: BREVANT_BLOCKER_NAME (lower-cased) when set, so that a test
// run ends only a process of its own; kBlockerProcessName otherwise.
std::string BlockerProcessName();

struct AppEnvironment {
    std::string program_folder;
    std::string documents_data_folder;
    std::atomic<int> language_number{1033};
};

// In order: end a blocker process left behind by an earlier run (the first process whose
// lower-cased executable name is blockerName; the program passes kBlockerProcessName), read the
// interface language number, create the database folder. Failures are ignored, as the program
// can run without them.
void PrepareProcess(AppEnvironment& env, const SettingsKeyStore& settings,
                    std::string_view blockerName);

// The lock file that keeps a second copy from starting, in the user's private runtime folder;
// fails with the reason when there is no such folder.
Result<std::string> InstanceLockPath();

}  // namespace brevant
