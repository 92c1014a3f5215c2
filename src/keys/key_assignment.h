// Storing key assignments with the rules that go beyond one row: the Fn key acts on both layers,
// and the computer-side actions keep their text in a row of their own.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// The other layer of 0 or 1.
inline constexpr int OtherLayer(int fnlayer) {
    return fnlayer == 0 ? 1 : 0;
}

// Stores the assignment (a macrovalue of 0 removes the key's row). A keyboard-key assignment of
// the Fn key is stored on the other layer as well, so the key is Fn on both. The result is the
// key_id of the row of the assignment's own layer, 0 when the key's row was removed; a failed
// insert is an error.
Result<int> StoreAssignment(ConfigStore& store, const KeyAssignment& assignment);

// For kinds 8 to 11: stores the action's text (t_key_otherdata: desc, param, the kind) and
// returns the assignment with macrovalue set to the new row's id.
Result<KeyAssignment> AttachActionText(ConfigStore& store, KeyAssignment assignment,
                                       std::u16string_view desc, std::u16string_view param);

}  // namespace brevant
