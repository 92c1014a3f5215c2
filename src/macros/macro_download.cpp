/*
 * Gathers every stored macro with its steps from the ConfigStore, then either measures them
 * against the keyboard's macro memory or builds and sends the macro image. ReadMacroContents feeds
 * the other functions here. FitStoredMacros can put an edited macro's steps in place of the stored
 * ones before FitMacros measures, and MeasureStoredMacros is FitStoredMacros with no edit.
 * DownloadMacros sends only when the built image passes its fit check.
 */
#include "macros/macro_download.h"

#include <algorithm>

#include "store/config_store.h"

namespace brevant {

Result<std::vector<MacroContent>> ReadMacroContents(ConfigStore& store) {
    using R = Result<std::vector<MacroContent>>;
    const auto macros = store.ReadMacros();
    if (!macros) return R::Fail(macros.status());
    std::vector<MacroContent> contents;
    contents.reserve(macros->size());
    for (const auto& macro : *macros) {
        auto steps = store.ReadMacroSteps(macro.macro_id);
        // The first failed step read ends the whole read, and the contents gathered so far are
        // dropped.
        if (!steps) return R::Fail(steps.status());
        contents.push_back(MacroContent{macro.macro_id, std::move(*steps)});
    }
    return contents;
}

MacroFit FitMacros(const std::vector<MacroContent>& macros, int stored_steps) {
    MacroFit fit;
    fit.usage = MeasureMacroMemory(macros, stored_steps);
    fit.status = CheckMacroMemory(fit.usage, &fit.reason);
    const MacroMemoryUsage& usage = fit.usage;
    const double admission = usage.admission_bytes / double(usage.admission_budget_bytes);
    const double blocks = usage.block_bytes / double(usage.block_budget_bytes);
    // The tighter limit is the one with the larger fraction used, and a tie goes to admission. For
    // example, admission 300 of 600 (0.5) against blocks 900 of 1200 (0.75) picks blocks: used
    // 900, budget 1200, percent 75.
    const bool byAdmission = admission >= blocks;
    fit.used = byAdmission ? usage.admission_bytes : usage.block_bytes;
    fit.budget = byAdmission ? usage.admission_budget_bytes : usage.block_budget_bytes;
    // The percent is an integer, capped at 100 when usage is over the budget.
    fit.percent = fit.budget > 0 ? std::min(100, fit.used * 100 / fit.budget) : 0;
    return fit;
}

Result<MacroFit> FitStoredMacros(ConfigStore& store, const MacroContent* edited) {
    auto contents = ReadMacroContents(store);
    if (!contents) return Result<MacroFit>::Fail(contents.status());
    const auto stored = store.ReadMacroStepCount();
    if (!stored) return Result<MacroFit>::Fail(stored.status());
    int steps = *stored;
    if (edited != nullptr) {
        for (MacroContent& macro : *contents) {
            if (macro.macro_id != edited->macro_id) continue;
            // The store's total moves by the size difference: 120 stored, 8 old steps and 12
            // edited give 124. An id that matches no stored macro changes nothing.
            steps += static_cast<int>(edited->steps.size()) - static_cast<int>(macro.steps.size());
            macro.steps = edited->steps;
        }
    }
    return FitMacros(*contents, steps);
}

Result<MacroMemoryUsage> MeasureStoredMacros(ConfigStore& store) {
    const auto fit = FitStoredMacros(store);
    if (!fit) return Result<MacroMemoryUsage>::Fail(fit.status());
    return fit->usage;
}

Result<MacroDownload> DownloadMacros(ConfigStore& store, const DeviceTarget& target) {
    using R = Result<MacroDownload>;
    const auto contents = ReadMacroContents(store);
    if (!contents) return R::Fail(contents.status().WithContext("nothing was sent"));
    const auto steps = store.ReadMacroStepCount();
    if (!steps) return R::Fail(steps.status().WithContext("nothing was sent"));
    const auto built = BuildMacroImage(*contents, *steps);
    MacroDownload download;
    download.fit = built.status;
    download.reason = built.reason;
    download.usage = built.usage;
    // Not fitting is still a successful result: chunk_count stays 0 and write stays empty.
    if (!built.ok()) return download;
    download.chunk_count = built.chunk_count;
    auto sent = SendMacroImage(target, built);
    if (!sent) return R::Fail(sent.status());
    download.write = std::move(*sent);
    return download;
}

}  // namespace brevant
