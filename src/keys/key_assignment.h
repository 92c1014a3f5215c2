// Storing key assignments with the rules that go beyond one row: the Fn key acts on both layers,
// the computer-side actions keep their text in a row of their own, some keys cannot take a
// function on the Fn layer, and a key given no text shows a default one. The key tab and
// brevantctl both change keys through AssignKey and RestoreKey.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;
struct KeyboardLayout;

// An interface text by its "KB.DIALOG" number; empty when there is none.
using TextLookup = std::function<std::u16string(int number)>;

// The other layer of 0 or 1.
inline constexpr int OtherLayer(int fnlayer) {
    return fnlayer == 0 ? 1 : 0;
}

// Stores the assignment (a macrovalue of 0 removes the key's row). A keyboard-key assignment of
// the Fn key is stored on the other layer as well, so the key is Fn on both. The result is the
// key_id of the row of the assignment's own layer, 0 when the key's row was removed; a failed
// insert or delete is an error.
Result<int> StoreAssignment(ConfigStore& store, const KeyAssignment& assignment);

// The one way a key's function is changed (the key tab, the key dialog, AssignKey): the
// assignment is checked against the function model (and, with a layout, against the keys that
// can take a function on its layer) before StoreAssignment stores it. An assignment of value 0
// restores the key (its row goes). Nothing is stored when a check fails.
Result<int> StoreCheckedAssignment(ConfigStore& store, const KeyAssignment& assignment,
                                   const KeyboardLayout* layout = nullptr);

// For kinds 8 to 11: stores the action's text (t_key_otherdata: desc, param, the kind) and
// returns the assignment with macrovalue set to the new row's id.
Result<KeyAssignment> AttachActionText(ConfigStore& store, KeyAssignment assignment,
                                       std::u16string_view desc, std::u16string_view param);

// Whether a key can take a function (kInvalidArgument when not): a key without a place in the
// keyboard's key table (the keypad keys of the layout) cannot on any layer, and on the Fn layer
// (1) neither can a key of the layout's Fn-exclusion set (the window shows text 155 for that).
Status CheckKeyAssignable(const KeyboardLayout& layout, int fnlayer, int keyvalue);
// Whether the key has a place in the keyboard's key table.
bool KeyHasPlace(const KeyboardLayout& layout, int keyvalue);

// The text a key's tip shows for an assignment given no text: "disable", the key's label (with
// the modifier held with it), the macro's name, the name of the mouse, media, shortcut or
// extended function in the interface language (its plain description when the language file
// has none), the keys of a combination. Empty for kinds without one.
std::u16string DefaultKeyDescription(const KeyAssignment& assignment,
                                     std::span<const MacroInfo> macros, const TextLookup& text);

// A change of one key as a user asks for it.
struct KeyRequest {
    int profile = 0;
    int fnlayer = 0;
    int keyvalue = 0;  // HID usage 1 to 255
    int kind = 0;      // KeyFunctionKind
    std::optional<int> value;
    std::optional<int> value2;
    std::optional<int> value3;
    // The text shown for the key; for kind 8 the program's path, 9 the address, 10 the text.
    std::optional<std::u16string> desc;
};

// Checks the request (the Fn-layer refusal, the kind's values: a disabled key's value is 1, the
// other kinds need a value, kinds 8 to 10 a text, kind 11 an existing profile), stores the text
// row of a computer-side action, fills in the default text, and stores the assignment (the Fn
// key on both layers). Requests that mean nothing are kInvalidArgument, a profile or macro that
// does not exist kNotFound. Returns the stored assignment.
Result<KeyAssignment> AssignKey(ConfigStore& store, const KeyboardLayout& layout,
                                const KeyRequest& request, const TextLookup& text);

// Gives a key its own function back (removes its row). True when it had an assignment.
Result<bool> RestoreKey(ConfigStore& store, int profile, int fnlayer, int keyvalue);

// The key profile a request works on: `profile` when given (it must exist), else the first
// user profile.
Result<int> ChooseKeyProfile(ConfigStore& store, std::optional<int> profile);

// Deletes a user key profile (its key rows stay, as the profile list's delete leaves them). The
// last user profile is never deleted: kInvalidArgument. kNotFound when there is no such
// profile.
Status DeleteKeyProfile(ConfigStore& store, int profile);

}  // namespace brevant
