#include "app/startup.h"

#include "app/language_number.h"
#include "app/paths.h"
#include "platform/process.h"
#include "platform/xdg_paths.h"

namespace brevant {

void PrepareProcess(AppEnvironment& env, const SettingsKeyStore& settings,
                    std::string_view blockerName) {
    TerminateProcessByName(blockerName);
    env.language_number = ReadLanguageNumber(settings, kApplicationNameU);
    CreateFolder(env.documents_data_folder + "db");
}

Result<std::string> InstanceLockPath() {
    return RuntimeFilePath(std::string(kApplicationName) + ".lock");
}

}  // namespace brevant
