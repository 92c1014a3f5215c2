#include "app/keyboard_tabs.h"

#include "app/keyboard_worker.h"

namespace brevant {

std::vector<int> CommandsOnTabSwitch(int left, int shown) {
    std::vector<int> commands;
    if (shown == kTabLight) commands.push_back(kApplyPresetMode);
    if (shown == kTabCustomLightMode) {
        commands.push_back(kUploadCustomLightMode);
        return commands;
    }
    // The preset effect comes back after the custom light or the music.
    if (left == kTabCustomLight || left == kTabMusic) commands.push_back(kApplyPresetMode);
    return commands;
}

}  // namespace brevant
