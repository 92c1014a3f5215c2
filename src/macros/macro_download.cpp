#include "macros/macro_download.h"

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
        if (!steps) return R::Fail(steps.status());
        contents.push_back(MacroContent{macro.macro_id, std::move(*steps)});
    }
    return contents;
}

Result<MacroMemoryUsage> MeasureStoredMacros(ConfigStore& store) {
    const auto contents = ReadMacroContents(store);
    if (!contents) return Result<MacroMemoryUsage>::Fail(contents.status());
    const auto steps = store.ReadMacroStepCount();
    if (!steps) return Result<MacroMemoryUsage>::Fail(steps.status());
    return MeasureMacroMemory(*contents, *steps);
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
    if (!built.ok()) return download;
    download.chunk_count = built.chunk_count;
    auto sent = SendMacroImage(target, built);
    if (!sent) return R::Fail(sent.status());
    download.write = std::move(*sent);
    return download;
}

}  // namespace brevant
