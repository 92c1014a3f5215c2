#include "app/startup.h"

#include "app/language_number.h"
#include "app/paths.h"
#include "platform/process.h"

namespace brevant {

void PrepareProcess(AppEnvironment& env, const SettingsKeyStore& settings) {
    TerminateProcessByName(kBlockerProcessName);
    env.language_number = ReadLanguageNumber(settings, kApplicationNameU);
    CreateFolder(env.documents_data_folder + "db");
}

std::string InstanceLockPath() {
    return XdgRuntimeDir() + std::string(kApplicationName) + ".lock";
}

}  // namespace brevant
