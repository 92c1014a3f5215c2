// The key function model: what each kind of key function keeps in its three values, the
// sub-value tables with their interface text numbers, and the built-in key layouts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "protocol/key_function_kind.h"
#include "store/config_records.h"
#include "store/config_store.h"

namespace brevant {

// What a stored KeyAssignment means, by kind (macrotype):
//   1 Disabled          macrovalue 1, macrodesc "disable"
//   2 KeyboardKey       macrovalue the HID usage produced (a modifier's usage when only a modifier
//                       is given), macro2value the modifier held with it (224 to 231) or 0; 175 is
//                       the Fn key, stored on both layers
//   3 Macro             macrovalue the macro_id, macro2value the play mode (MacroPlayModes),
//                       macro3value the repeat count 1 to 255 for play mode 1, else 0
//   5 MouseFunction     macrovalue 1 to 8 (MouseFunctions)
//   6 MediaFunction     macrovalue 1 to 7 (MediaFunctions)
//   7 WindowsShortcut   macrovalue 1 to 8 (WindowsShortcuts)
//   8 RunApplication    macrovalue the id of a t_key_otherdata row (desc: file name, param: path)
//   9 OpenWebsite       the same (desc: the address)
//  10 TypeText          the same (desc: the text)
//  11 SwitchProfile     the same (desc: the profile's name, param: its profile_id)
//  12 ExtendedFunction  macrovalue 500 to 517 (ExtendedFunctions)
//  13 KeyCombination    macrovalue, macro2value, macro3value: one to three key usages
// macrodesc is the text shown for the function; a key without a row does its own function.

// The interface text ("KB.DIALOG") that names a kind in a key's tip; 0 for kinds without one.
int KindLabelText(int macrotype);
// What the face of a key given function `a` shows in place of the key's name: the function's
// text ("B", a macro's name, a web address), or for a disabled key `disabled_text`. Empty when
// the key has only its own function, or when the function has no text.
std::u16string KeyFaceText(const KeyAssignment& a, std::u16string_view disabled_text);
// The kind's name in the code ("KeyboardKey", ...); "kind N" for a number that is no kind.
std::string KeyFunctionKindName(int macrotype);

// One choice of a kind's list: the stored value, its interface text and what it does.
struct SubValue {
    int value;
    int text;               // "KB.DIALOG" number
    uint16_t code;          // mouse: button mask or wheel step; media and extended: consumer usage
    std::string_view what;  // a plain description, for tools and logs
};

std::span<const SubValue> MouseFunctions();     // 1 to 8
std::span<const SubValue> MediaFunctions();     // 1 to 7
std::span<const SubValue> WindowsShortcuts();   // 1 to 8
std::span<const SubValue> ExtendedFunctions();  // 500 to 517
std::span<const SubValue> MacroPlayModes();     // 0 to 2; mode 1 takes a repeat count
// nullptr when the value is not in the list.
const SubValue* FindSubValue(std::span<const SubValue> list, int value);

inline constexpr int kRepeatPlayMode = 1;
inline constexpr int kMaxMacroRepeat = 255;
inline constexpr int kDisabledValue = 1;
inline constexpr char16_t kDisabledDesc[] = u"disable";

// A built-in key layout: one of the profiles every new database has, shown but not edited.
struct BuiltInLayout {
    int profile_id;
    std::u16string_view name;
    const std::vector<LayoutKeyRow>* rows;  // empty for QWERTY
};
std::span<const BuiltInLayout> BuiltInLayouts();

// Checks that an assignment's values mean something for its kind before it is stored: the
// kind exists, the key is set, a disabled key's value is 1, sub-values are in their lists, a
// macro exists (kNotFound otherwise), play mode and repeat count fit. Kinds 8 to 11 need the id
// of their t_key_otherdata row. Everything else that is wrong is kInvalidArgument.
Status ValidateAssignment(const KeyAssignment& assignment, const std::vector<MacroInfo>& macros);

}  // namespace brevant
