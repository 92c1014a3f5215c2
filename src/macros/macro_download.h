// Sending every stored macro to the keyboard in one macro image, and measuring how much of the
// keyboard's macro memory they take.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "protocol/macro_image.h"
#include "protocol/send_sequence.h"

namespace brevant {

class ConfigStore;

// Every macro of the store in slot order (the store's list order) with its steps. A failed read
// is an error.
Result<std::vector<MacroContent>> ReadMacroContents(ConfigStore& store);

// How a set of macros fits the keyboard's macro memory: the verdict a download applies
// (CheckMacroMemory) and the figures a memory meter shows, those of the tighter of the two byte
// limits.
struct MacroFit {
    MacroMemoryUsage usage;
    MacroImageStatus status = MacroImageStatus::kOk;
    std::string reason;  // why they do not fit; empty when they do
    int used = 0;        // bytes the tighter limit counts
    int budget = 0;      // and its budget
    int percent = 0;     // used of budget, 0 to 100
    bool fits() const { return status == MacroImageStatus::kOk; }
};
MacroFit FitMacros(const std::vector<MacroContent>& macros, int stored_steps);

// The stored macros' fit. With `edited`, that macro counts with its steps as edited in place of
// its stored ones (and the store's step count changes by the difference); a macro that is not
// stored is not added.
Result<MacroFit> FitStoredMacros(ConfigStore& store, const MacroContent* edited = nullptr);

// The macro memory the stored macros take (for a memory meter).
Result<MacroMemoryUsage> MeasureStoredMacros(ConfigStore& store);

struct MacroDownload {
    MacroMemoryUsage usage;
    MacroImageStatus fit = MacroImageStatus::kOk;  // not kOk: the macros do not fit, nothing sent
    std::string reason;                            // why they do not fit
    size_t chunk_count = 0;
    SequenceResult write;  // the reports and what the keyboard answered; empty when not sent
    bool fits() const { return fit == MacroImageStatus::kOk; }
    // The image was sent and the keyboard took every report of it.
    bool sent() const { return fits() && write.ok(); }
    // Ok when the image was sent and taken.
    Status status() const {
        if (!fits()) return Status::Fail("nothing was sent: " + reason);
        return write.status();
    }
};

// Builds the image from the store and sends it. When the macros do not fit (the stored-size
// rule, more than 100 macros, or blocks beyond the image) nothing is sent and the result says
// why. A failed read of the store is an error, and nothing is sent.
Result<MacroDownload> DownloadMacros(ConfigStore& store, const DeviceTarget& target);

}  // namespace brevant
