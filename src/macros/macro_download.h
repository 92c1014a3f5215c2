// Sending every stored macro to the keyboard in one macro image, and measuring how much of the
// keyboard's macro memory they take.
#pragma once

#include <string>
#include <vector>

#include "protocol/macro_image.h"

namespace brevant {

class ConfigStore;

// Every macro of the store in slot order (the store's list order) with its steps.
std::vector<MacroContent> ReadMacroContents(ConfigStore& store);

// The macro memory the stored macros take (for a memory meter).
MacroMemoryUsage MeasureStoredMacros(ConfigStore& store);

struct MacroDownloadResult {
    MacroImageStatus status = MacroImageStatus::kOk;
    std::string reason;  // why nothing was sent; empty when the image was sent
    MacroMemoryUsage usage;
    bool sent = false;       // the image was built and its reports went out
    MacroWriteResult write;  // what the keyboard answered
    size_t chunk_count = 0;
};

// Builds the image from the store and sends it. When the macros do not fit (the stored-size
// rule, more than 100 macros, or blocks beyond the image) nothing is sent and the result says
// why.
MacroDownloadResult DownloadMacros(ConfigStore& store, const DeviceTarget& target);

}  // namespace brevant
