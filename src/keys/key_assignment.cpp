/*
 * Enforces the rules for changing one key's function before and while it reaches the ConfigStore.
 * AssignKey turns a KeyRequest into a KeyAssignment and checks the layer and the key's place in
 * the layout. For computer-side actions it first writes a text row through AttachActionText; for
 * other kinds it fills in a default text. It then goes through StoreCheckedAssignment, which
 * validates against ValidateAssignment and the stored macros before StoreAssignment writes the row
 * and mirrors an Fn key onto the other layer. RestoreKey removes a row through the same
 * StoreAssignment, and the profile helpers pick or delete a user key profile after reading the
 * store's profile list.
 */
#include "keys/key_assignment.h"

#include "files/keyboard_layout.h"
#include "keys/key_function.h"
#include "keys/key_names.h"
#include "platform/utf.h"
#include "protocol/key_function_kind.h"
#include "protocol/key_table.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Formats a key usage as at least two upper-case hex digits for error texts: 4 gives "0x04" and
// 200 gives "0xC8"; the 16-byte buffer holds any int's hex form.
std::string KeyCodeText(int keyvalue) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%02X", keyvalue);
    return code;
}

// Wraps a reason as a kInvalidArgument failure, the code every malformed request in this file
// reports.
Status Invalid(std::string reason) {
    return Status::Fail(ErrorCode::kInvalidArgument, std::move(reason));
}

// The file name of a path: what the tip of a program key shows.
std::u16string FileNameOf(const std::u16string& path) {
    // Only '/' separates, so "/usr/bin/gimp" gives "gimp", a path without a slash is returned
    // whole, and a path ending in '/' gives an empty name.
    const auto slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<int> StoreAssignment(ConfigStore& store, const KeyAssignment& assignment) {
    // A key value of 0 is refused before anything is written, so no write can target a row without
    // a key.
    if (assignment.keyvalue == 0)
        return Result<int>::Fail(ErrorCode::kInvalidArgument, "no key given");
    const auto id = store.WriteKey(assignment);
    if (!id) return id;
    // A non-zero macrovalue asks for an insert, so an id of 0 means no row was made; with
    // macrovalue 0 the row is removed and 0 is the expected result.
    if (assignment.macrovalue != 0 && *id == 0) {
        return Result<int>::Fail("the key assignment could not be stored");
    }
    // The same assignment is written again on OtherLayer, so an Fn key assigned on layer 0 also
    // lands on layer 1. The returned id stays the first write's, and a failure here comes after
    // the first layer has already been written.
    if (assignment.macrotype == ToInt(KeyFunctionKind::kKeyboardKey) &&
        assignment.macrovalue == kFnKeyUsage) {
        KeyAssignment other = assignment;
        other.fnlayer = OtherLayer(assignment.fnlayer);
        const auto second = store.WriteKey(other);
        if (!second) {
            return Result<int>::Fail(
                second.status().WithContext("the Fn key could not be stored on the other layer"));
        }
    }
    return id;
}

Result<int> StoreCheckedAssignment(ConfigStore& store, const KeyAssignment& a,
                                   const KeyboardLayout* layout) {
    // The layout check is optional; without a layout only the function model below is checked.
    if (layout != nullptr) {
        if (Status assignable = CheckKeyAssignable(*layout, a.fnlayer, a.keyvalue); !assignable) {
            return Result<int>::Fail(assignable);
        }
    }
    if (a.macrovalue != 0) {  // a value of 0 removes the key's row, whatever its kind
        // Macros are read only when validation will run, since a removal needs no check.
        const auto macros = store.ReadMacros();
        if (!macros) return Result<int>::Fail(macros.status());
        if (Status valid = ValidateAssignment(a, *macros); !valid) return Result<int>::Fail(valid);
    }
    return StoreAssignment(store, a);
}

Result<KeyAssignment> AttachActionText(ConfigStore& store, KeyAssignment assignment,
                                       std::u16string_view desc, std::u16string_view param) {
    // IsComputerAction gates the kinds that keep their text in a separate row; any other kind is
    // refused before a row is written.
    if (!IsComputerAction(assignment.macrotype)) {
        return Result<KeyAssignment>::Fail(ErrorCode::kInvalidArgument,
                                           "only kinds 8 to 11 keep an action text");
    }
    if (desc.empty()) {
        return Result<KeyAssignment>::Fail(ErrorCode::kInvalidArgument, "the action needs a text");
    }
    // The new row's id becomes macrovalue, which is how kinds 8 to 11 refer to their text; the
    // caller still has to store the returned assignment.
    const auto id = store.WriteKeyOtherData(desc, param, assignment.macrotype);
    if (!id) return Result<KeyAssignment>::Fail(id.status());
    assignment.macrovalue = *id;
    return assignment;
}

bool KeyHasPlace(const KeyboardLayout& layout, int keyvalue) {
    // Only a positive index from KeyIndexOf counts as a place; 0 and below mean the key is not in
    // the layout's table.
    return KeyIndexOf(keyvalue, layout) > 0;
}

Status CheckKeyAssignable(const KeyboardLayout& layout, int fnlayer, int keyvalue) {
    if (keyvalue <= 0 || keyvalue > 255) {
        return Invalid("the key must be a HID keyboard usage from 1 to 255");
    }
    if (!KeyHasPlace(layout, keyvalue)) {
        return Invalid("key " + KeyCodeText(keyvalue) +
                       " has no place in the keyboard's key table, so it cannot be given a "
                       "function");
    }
    // The Fn-exclusion set applies only on layer 1; on layer 0 the same key passes.
    if (fnlayer == 1 && layout.FnExcluded(keyvalue)) {
        return Invalid("key " + KeyCodeText(keyvalue) +
                       " cannot be given a function on the Fn layer");
    }
    return Status::Ok();
}

std::u16string DefaultKeyDescription(const KeyAssignment& a, std::span<const MacroInfo> macros,
                                     const TextLookup& text) {
    // Looks macrovalue up in one sub-value table and prefers the interface text from the lookup.
    // It falls back to the table's plain description when the lookup is absent or returns empty,
    // and a value missing from the table gives empty.
    const auto listText = [&](std::span<const SubValue> list) {
        const SubValue* item = FindSubValue(list, a.macrovalue);
        if (item == nullptr) return std::u16string();
        std::u16string shown = text ? text(item->text) : std::u16string();
        return shown.empty() ? Utf8ToUtf16(item->what) : shown;
    };
    switch (static_cast<KeyFunctionKind>(a.macrotype)) {
        case KeyFunctionKind::kDisabled:
            return kDisabledDesc;
        case KeyFunctionKind::kKeyboardKey:
            // The modifier comes first: macrovalue 4 with macro2value 224 shows the label of 224
            // combined with the label of 4.
            if (a.macro2value != 0) {
                return KeyTextCombination(KeyLabel(a.macro2value), KeyLabel(a.macrovalue));
            }
            return KeyLabel(a.macrovalue);
        case KeyFunctionKind::kMacro:
            // The first macro with a matching macro_id supplies the name; an unknown id gives an
            // empty text.
            for (const auto& m : macros) {
                if (m.macro_id == a.macrovalue) return m.name;
            }
            return {};
        case KeyFunctionKind::kMouseFunction:
            return listText(MouseFunctions());
        case KeyFunctionKind::kMediaFunction:
            return listText(MediaFunctions());
        case KeyFunctionKind::kWindowsShortcut:
            return listText(WindowsShortcuts());
        case KeyFunctionKind::kExtendedFunction:
            return listText(ExtendedFunctions());
        case KeyFunctionKind::kKeyCombination: {
            // Labels are joined in stored order and zero values are skipped, so a combination of
            // one, two or three keys reads left to right.
            std::u16string shown = KeyLabel(a.macrovalue);
            if (a.macro2value != 0) shown = KeyTextCombination(shown, KeyLabel(a.macro2value));
            if (a.macro3value != 0) shown = KeyTextCombination(shown, KeyLabel(a.macro3value));
            return shown;
        }
        // Kinds 8 to 11 and unknown kinds land here and get no default text; AssignKey sets the
        // text of kinds 8 to 11 itself.
        default:
            return {};
    }
}

Result<KeyAssignment> AssignKey(ConfigStore& store, const KeyboardLayout& layout,
                                const KeyRequest& request, const TextLookup& text) {
    using R = Result<KeyAssignment>;
    KeyAssignment a;
    a.profile = request.profile;
    a.fnlayer = request.fnlayer;
    a.keyvalue = request.keyvalue;
    a.macrotype = request.kind;
    // Missing values become 0, which the store and ValidateAssignment treat as unused.
    a.macrovalue = request.value.value_or(0);
    a.macro2value = request.value2.value_or(0);
    a.macro3value = request.value3.value_or(0);
    // The kind's name prefixes the error texts below.
    const std::string kind = KeyFunctionKindName(a.macrotype);

    if (a.fnlayer != 0 && a.fnlayer != 1)
        return R::Fail(Invalid("the layer is 0 (base) or 1 (Fn)"));
    if (Status assignable = CheckKeyAssignable(layout, a.fnlayer, a.keyvalue); !assignable) {
        return R::Fail(assignable);
    }
    // A disabled key always stores kDisabledValue; a request may leave the value out or give
    // exactly that value, and anything else is refused.
    if (a.macrotype == ToInt(KeyFunctionKind::kDisabled)) {
        if (request.value && *request.value != kDisabledValue) {
            return R::Fail(Invalid("a disabled key's value is " + std::to_string(kDisabledValue) +
                                   " (leave the value out)"));
        }
        a.macrovalue = kDisabledValue;
    }
    // Macros are read once and serve both validation and the default description.
    const auto macros = store.ReadMacros();
    if (!macros) return R::Fail(macros.status());

    if (IsComputerAction(a.macrotype)) {
        const bool switchProfile = a.macrotype == ToInt(KeyFunctionKind::kSwitchProfile);
        // Kinds 8 to 10 take only a text; kind 11 alone needs a value, the profile id.
        if (request.value && !switchProfile) {
            return R::Fail(Invalid(kind + " takes its text, not a value"));
        }
        // Check the key before a text row is made for it.
        KeyAssignment probe = a;
        // The placeholder id 1 satisfies the stored-text check, so ValidateAssignment checks
        // everything else before AttachActionText writes a row. A rejected request therefore
        // leaves no text row behind.
        probe.macrovalue = 1;
        if (Status valid = ValidateAssignment(probe, *macros); !valid) return R::Fail(valid);
        const std::u16string given = request.desc.value_or(u"");
        std::u16string shown = given, param;
        if (a.macrotype == ToInt(KeyFunctionKind::kRunApplication)) {
            param = given;  // the full path; the tip shows the file name
            shown = FileNameOf(given);
        } else if (switchProfile) {
            if (!request.value) return R::Fail(Invalid(kind + " needs the profile to switch to"));
            const auto name = store.ReadProfileName(*request.value);
            if (!name) return R::Fail(name.status());
            if (!name->has_value()) {
                return R::Fail(ErrorCode::kNotFound,
                               "there is no key profile " + std::to_string(*request.value));
            }
            shown = **name;
            // The profile id is kept as decimal text, so profile 3 becomes u"3" in param.
            param = Utf8ToUtf16(std::to_string(*request.value));
        }
        // Refuses an absent desc and a run-application path ending in '/', both of which leave the
        // text empty.
        if (shown.empty()) return R::Fail(Invalid(kind + " needs a text"));
        auto attached = AttachActionText(store, a, shown, param);
        if (!attached) return attached;
        a = *attached;
        a.macrodesc = shown;
    } else {
        // Every kind except Disabled needs a value here; a disabled key already got one above.
        if (!request.value && a.macrotype != ToInt(KeyFunctionKind::kDisabled)) {
            return R::Fail(Invalid(kind + " needs a value"));
        }
        if (Status valid = ValidateAssignment(a, *macros); !valid) return R::Fail(valid);
        // A given desc, even an empty one, replaces the default.
        a.macrodesc = request.desc ? *request.desc : DefaultKeyDescription(a, *macros, text);
    }
    // The assignment is checked again, this time with the layout. For kinds 8 to 11 the text row
    // has already been written by the time this runs.
    const auto stored = StoreCheckedAssignment(store, a, &layout);
    if (!stored) return R::Fail(stored.status());
    a.key_id = *stored;
    return a;
}

Result<bool> RestoreKey(ConfigStore& store, int profile, int fnlayer, int keyvalue) {
    if (keyvalue <= 0 || keyvalue > 255) {
        return Result<bool>::Fail(Invalid("the key is a HID keyboard usage from 1 to 255"));
    }
    if (fnlayer != 0 && fnlayer != 1) {
        return Result<bool>::Fail(Invalid("the layer is 0 (base) or 1 (Fn)"));
    }
    // The old row is read only to report whether the key had an assignment; the removal below
    // happens either way.
    const auto old = store.ReadKey(profile, fnlayer, keyvalue);
    if (!old) return Result<bool>::Fail(old.status());
    // Only profile, layer and key are filled in, giving the removal request that StoreAssignment
    // writes.
    KeyAssignment a;
    a.profile = profile;
    a.fnlayer = fnlayer;
    a.keyvalue = keyvalue;
    const auto removed = StoreAssignment(store, a);
    if (!removed) return Result<bool>::Fail(removed.status());
    // True when a row existed before; restoring a key without an assignment still succeeds and
    // returns false.
    return old->has_value();
}

Result<int> ChooseKeyProfile(ConfigStore& store, std::optional<int> profile) {
    // A given profile must have a name in the store; this lookup does not check that it is a user
    // profile. Only without one is the first user profile taken, in the order ReadProfiles returns
    // them.
    if (profile) {
        const auto name = store.ReadProfileName(*profile);
        if (!name) return Result<int>::Fail(name.status());
        if (!name->has_value()) {
            return Result<int>::Fail(ErrorCode::kNotFound,
                                     "there is no key profile " + std::to_string(*profile));
        }
        return *profile;
    }
    const auto users = store.ReadProfiles(kKeyProfileUser);
    if (!users) return Result<int>::Fail(users.status());
    if (users->empty()) {
        return Result<int>::Fail(ErrorCode::kNotFound, "the database has no user key profile");
    }
    return users->front().profile_id;
}

Status DeleteKeyProfile(ConfigStore& store, int profile) {
    const auto users = store.ReadProfiles(kKeyProfileUser);
    if (!users) return users.status();
    bool found = false;
    // Membership is checked first, so a profile that is not a user profile gets kNotFound even
    // when only one user profile exists.
    for (const KeyProfile& p : *users) found = found || p.profile_id == profile;
    if (!found) {
        return Status::Fail(ErrorCode::kNotFound,
                            "there is no user key profile " + std::to_string(profile));
    }
    // With the profile found, a size of 1 means it is the last user profile, which is kept.
    if (users->size() <= 1) {
        return Status::Fail(ErrorCode::kInvalidArgument,
                            "the last key profile cannot be deleted");
    }
    return store.WriteProfileDeleted(profile);
}

}  // namespace brevant
