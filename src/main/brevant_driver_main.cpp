// brevant-driver: start-up, one scan for a supported keyboard, shutdown.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/paths.h"
#include "app/startup.h"
#include "device/hid_device_manager.h"
#include "device/hid_transport.h"
#include "files/device_catalogue.h"
#include "platform/instance_lock.h"
#include "platform/utf.h"

using namespace brevant;

namespace {

void PrintUsage() {
    std::puts(
        "Usage: brevant-driver [--simulate]\n"
        "  --simulate  use the simulated keyboard instead of the HID devices\n"
        "Environment: BREVANT_HID_TRACE=<file> appends every HID report to <file>.");
}

}  // namespace

int main(int argc, char** argv) {
    bool simulate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) {
            simulate = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        } else {
            std::fprintf(stderr, "brevant-driver: unknown option %s\n", argv[i]);
            PrintUsage();
            return 2;
        }
    }

    InstanceLock lock(InstanceLockPath());
    if (lock.TryAcquire() == InstanceLock::Result::HeldElsewhere) return 0;

    AppEnvironment env;
    env.program_folder = ProgramFolder();
    env.documents_data_folder = DocumentsDataFolder();
    const SettingsKeyStore settings(SettingsKeyStore::DefaultFile(kApplicationName));
    PrepareProcess(env, settings);

    auto transport = MakeRunTransport(simulate);
    {
        HidDeviceManager manager(*transport);
        const DeviceCatalogue catalogue =
            LoadDeviceCatalogue(DeviceCataloguePath(env.program_folder));
        if (catalogue.entries.empty()) std::puts("no keyboard listed in the device catalogue");
        AddWantedDevices(catalogue, manager);
        manager.Rescan();
        if (manager.DeviceCount() == 0) {
            std::puts("no keyboard found");
        } else {
            const auto info = *manager.DeviceInfo(0);
            std::printf("opened %04X:%04X %s index %d\n", info.vid, info.pid,
                        Utf16ToUtf8(info.product).c_str(), info.index);
        }
    }
    return 0;
}
