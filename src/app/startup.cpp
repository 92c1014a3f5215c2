#include "app/startup.h"

#include "app/language_number.h"
#include "app/paths.h"
#include "device/hid_trace.h"
#include "device/hid_transport.h"
#include "platform/process.h"
#include "platform/xdg_paths.h"
#include "sim/simulated_keyboard.h"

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

std::unique_ptr<HidTransport> MakeRunTransport(std::shared_ptr<sim::SimulatedKeyboard> simulated) {
    std::unique_ptr<HidTransport> transport;
    if (simulated) {
        transport = std::make_unique<sim::SimTransport>(std::move(simulated));
    } else {
        transport = MakeHidapiTransport();
    }
    return WrapWithTraceFromEnvironment(std::move(transport));
}

}  // namespace brevant
