/*
 * Maps key codes to LED light indices. The map uses the layout's own indices or, when no layout
 * key has one, the built-in LightIndexTable. FromLayout fixes which source is used, and Of and
 * Lists read only that source.
 */
#include "protocol/light_index.h"

#include "files/keyboard_layout.h"
#include "protocol/key_tables.h"

namespace brevant {

LightIndexMap LightIndexMap::FromLayout(const KeyboardLayout& layout) {
    LightIndexMap map;
    for (const auto& key : layout.keys) {
        if (key.light_index <= 0) continue;
        // One key with a positive light index is enough to move the whole map off the built-in
        // table.
        map.built_in_ = false;
        if (key.code >= 0 && key.code < static_cast<int32_t>(map.small_.size())) {
            map.small_[static_cast<size_t>(key.code)] = key.light_index;
        } else {
            map.large_[key.code] = key.light_index;
        }
    }
    return map;
}

int LightIndexMap::Of(int32_t code) const {
    if (built_in_) return LightIndexTable(code);
    if (code >= 0 && code < static_cast<int32_t>(small_.size())) {
        return small_[static_cast<size_t>(code)];
    }
    const auto it = large_.find(code);
    return it == large_.end() ? 0 : it->second;
}

bool LightIndexMap::Lists(int32_t code) const {
    return built_in_ || Of(code) > 0;
}

}  // namespace brevant
