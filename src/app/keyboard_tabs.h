// The keyboard window's tabs as the keyboard sees them: which worker commands a switch from one
// tab to another queues.
#pragma once

#include <vector>

namespace brevant {

// Tab ids (the worker's "current tab").
enum KeyboardTab : int {
    kTabKeys = 1,
    kTabMacros = 2,
    kTabLight = 3,
    kTabCustomLight = 4,
    kTabMusic = 5,
    kTabSettings = 6,
    kTabCustomLightMode = 7,
};

// The worker commands a switch from `left` to `shown` queues, in order: the light tab applies
// the preset effect; the painting tab sends its painting; leaving the custom light or the music
// for any tab but the painting one brings the preset effect back (so the music tab left for the
// light tab applies it twice). A switch to the tab already shown queues the same.
std::vector<int> CommandsOnTabSwitch(int left, int shown);

}  // namespace brevant
