// Rules of the keyboard window that live in the core: what a tab switch queues, and whether
// the offered firmware is newer than the keyboard's.
#include <gtest/gtest.h>

#include "app/keyboard_features.h"
#include "app/keyboard_tabs.h"
#include "app/keyboard_worker.h"

namespace brevant {
namespace {

TEST(KeyboardTabs, ASwitchQueuesTheLightingTheShownTabNeeds) {
    struct Case {
        int left, shown;
        std::vector<int> queued;
    };
    const Case cases[] = {
        {kTabKeys, kTabMacros, {}},
        {kTabKeys, kTabLight, {kApplyPresetMode}},
        {kTabLight, kTabLight, {kApplyPresetMode}},
        {kTabMusic, kTabKeys, {kApplyPresetMode}},
        {kTabCustomLight, kTabSettings, {kApplyPresetMode}},
        {kTabMusic, kTabLight, {kApplyPresetMode, kApplyPresetMode}},
        {kTabCustomLight, kTabCustomLightMode, {kUploadCustomLightMode}},
        {kTabLight, kTabCustomLightMode, {kUploadCustomLightMode}},
        {kTabCustomLightMode, kTabKeys, {}},
        {kTabKeys, kTabMusic, {}},
        {0, kTabKeys, {}},  // the first tab shown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandsOnTabSwitch(c.left, c.shown), c.queued) << c.left << " to " << c.shown;
    }
}

TEST(KeyboardFeatures, TheReleaseNumbersHexDigitsAreComparedAsADecimalNumber) {
    struct Case {
        uint32_t release;
        const char* offered;
        bool newer;
    };
    const Case cases[] = {
        {0x0099, "0100", true},  {0x0100, "0100", false}, {0x0105, "0100", false},
        {0x0010, "0100", true},  {0x00A0, "0100", true},  // "a0" reads as 0
        {0x0099, "", false},     // nothing offered
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OfferedFirmwareIsNewer(c.release, c.offered), c.newer)
            << std::hex << c.release << " against " << c.offered;
    }
}

}  // namespace
}  // namespace brevant
