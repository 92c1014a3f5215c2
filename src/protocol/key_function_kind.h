// What a key can be given, as stored in macrotype and encoded into the key table. The meaning of
// each kind's values lives with the key function model (keys/key_function.h).
#pragma once

#include <cstdint>

namespace brevant {

enum class KeyFunctionKind : int {
    kDefault = 0,  // the key's own function; never stored
    kDisabled = 1,
    kKeyboardKey = 2,
    kMacro = 3,
    // 4 is not used by anything
    kMouseFunction = 5,
    kMediaFunction = 6,
    kWindowsShortcut = 7,
    kRunApplication = 8,
    kOpenWebsite = 9,
    kTypeText = 10,
    kSwitchProfile = 11,
    kExtendedFunction = 12,
    kKeyCombination = 13,
};

inline constexpr int ToInt(KeyFunctionKind kind) {
    return static_cast<int>(kind);
}

// Kinds 8 to 11 are carried out by the computer: the key reports its action id to the program.
inline constexpr bool IsComputerAction(int macrotype) {
    return macrotype >= ToInt(KeyFunctionKind::kRunApplication) &&
           macrotype <= ToInt(KeyFunctionKind::kSwitchProfile);
}

// The Fn key's usage: assigned as a keyboard key it acts on both layers.
inline constexpr int kFnKeyUsage = 175;
// Usages 224 to 231: left Ctrl, Shift, Alt, GUI, right Ctrl, Shift, Alt, GUI.
inline constexpr int kFirstModifierUsage = 224;
inline constexpr int kLastModifierUsage = 231;
inline constexpr bool IsModifierUsage(int usage) {
    return usage >= kFirstModifierUsage && usage <= kLastModifierUsage;
}

}  // namespace brevant
