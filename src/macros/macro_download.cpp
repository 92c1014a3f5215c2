#include "macros/macro_download.h"

#include "store/config_store.h"

namespace brevant {

std::vector<MacroContent> ReadMacroContents(ConfigStore& store) {
    std::vector<MacroInfo> macros;
    store.ListMacros(macros);
    std::vector<MacroContent> contents;
    contents.reserve(macros.size());
    for (const auto& macro : macros) {
        MacroContent content;
        content.macro_id = macro.macro_id;
        store.GetMacroSteps(macro.macro_id, content.steps);
        contents.push_back(std::move(content));
    }
    return contents;
}

MacroMemoryUsage MeasureStoredMacros(ConfigStore& store) {
    return MeasureMacroMemory(ReadMacroContents(store), store.CountMacroSteps());
}

MacroDownloadResult DownloadMacros(ConfigStore& store, const DeviceTarget& target) {
    MacroDownloadResult result;
    const auto built = BuildMacroImage(ReadMacroContents(store), store.CountMacroSteps());
    result.status = built.status;
    result.reason = built.reason;
    result.usage = built.usage;
    if (!built.ok()) return result;
    result.chunk_count = built.chunk_count;
    result.write = SendMacroImage(target, built);
    result.sent = true;
    return result;
}

}  // namespace brevant
