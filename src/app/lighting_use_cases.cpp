#include "app/lighting_use_cases.h"

#include "protocol/light_index.h"

namespace brevant {

Result<std::vector<KeyColour>> ReadBackLayoutColours(const KeyboardState& state) {
    const auto layout = state.Layout();
    std::vector<int32_t> codes;
    codes.reserve(layout->keys.size());
    for (const auto& key : layout->keys) codes.push_back(key.code);
    return ReadBackKeyColours(state.Target(), codes, LightIndexMap::FromLayout(*layout));
}

}  // namespace brevant
