/*
 * Holds the key function model as constant tables and pure functions: the sub-value lists for
 * mouse, media, shortcut, extended and macro play-mode choices, the mapping from a kind to its
 * label number and code name, and the built-in layouts. It also holds the check that an
 * assignment's values fit its kind. The list accessors hand out spans over static arrays, and
 * ValidateAssignment and DefaultKeyDescription look values up in them through FindSubValue, so a
 * row added to a table becomes valid and nameable at once. Nothing here touches the store; the
 * macros ValidateAssignment needs are passed in.
 */
#include "keys/key_function.h"

#include <array>
#include <string>

namespace brevant {
namespace {

// Each row is value, interface text number, code and description; value is what macrovalue stores,
// and these values are exactly what ValidateAssignment accepts for the mouse kind.
constexpr std::array<SubValue, 8> kMouse = {{
    {1, 170, 0x01, "left button"},
    {2, 172, 0x04, "middle button"},
    {3, 173, 0x02, "right button"},
    {4, 174, 0x03, "left and right buttons"},
    {5, 175, 1, "wheel up"},
    {6, 176, 0xFFFF, "wheel down"},
    {7, 177, 0x08, "button 4"},
    {8, 178, 0x10, "button 5"},
}};

constexpr std::array<SubValue, 7> kMedia = {{
    {1, 179, 0xCD, "play/pause"},
    {2, 180, 0xB7, "stop"},
    {3, 181, 0xB6, "previous track"},
    {4, 182, 0xB5, "next track"},
    {5, 183, 0xE9, "volume up"},
    {6, 184, 0xEA, "volume down"},
    {7, 185, 0xE2, "mute"},
}};

// The shortcut rows carry a code of 0; only their value and texts are used by the code here.
constexpr std::array<SubValue, 8> kShortcuts = {{
    {1, 186, 0, "GUI + D (show desktop)"},
    {2, 187, 0, "GUI + E (file manager)"},
    {3, 188, 0, "GUI + L (lock)"},
    {4, 189, 0, "Ctrl + W (close)"},
    {5, 190, 0, "Alt + Tab (switch window)"},
    {6, 54, 0, "Ctrl + C (copy)"},
    {7, 55, 0, "Ctrl + V (paste)"},
    {8, 56, 0, "Ctrl + X (cut)"},
}};

// Extended values run from 500 to 517 rather than from 1, so a small number such as 5 is refused
// for this kind.
constexpr std::array<SubValue, 18> kExtended = {{
    {500, 570, 0x194, "local browser"},
    {501, 571, 0x192, "calculator"},
    {502, 572, 0x18A, "e-mail"},
    {503, 573, 0x183, "media player"},
    {504, 574, 0x0CD, "play/pause"},
    {505, 575, 0x0B7, "stop"},
    {506, 576, 0x0B6, "previous track"},
    {507, 577, 0x0B5, "next track"},
    {508, 578, 0x0E9, "volume up"},
    {509, 579, 0x0EA, "volume down"},
    {510, 580, 0x0E2, "mute"},
    {511, 581, 0x223, "home page"},
    {512, 582, 0x227, "refresh"},
    {513, 583, 0x226, "stop loading"},
    {514, 584, 0x224, "back"},
    {515, 585, 0x225, "forward"},
    {516, 586, 0x22A, "bookmarks"},
    {517, 587, 0x221, "search"},
}};

// Play-mode values start at 0, and value 1 is kRepeatPlayMode, the only mode that takes a repeat
// count.
constexpr std::array<SubValue, 3> kPlayModes = {{
    {0, 196, 0, "play mode 0"},
    {1, 197, 0, "repeat a number of times"},
    {2, 198, 0, "play mode 2"},
}};

}  // namespace

// Disabled shows the caller's text rather than the stored macrodesc, so the face follows whatever
// text the caller passes. kDefault shows nothing, and every other kind shows macrodesc as stored.
std::u16string KeyFaceText(const KeyAssignment& a, std::u16string_view disabled_text) {
    if (a.macrotype == ToInt(KeyFunctionKind::kDisabled)) return std::u16string(disabled_text);
    if (a.macrotype == ToInt(KeyFunctionKind::kDefault)) return {};
    return a.macrodesc;
}

// Keyboard key, extended function and key combination share one label; kinds not listed, kDefault
// included, give 0, meaning no label.
int KindLabelText(int macrotype) {
    switch (static_cast<KeyFunctionKind>(macrotype)) {
        case KeyFunctionKind::kDisabled:
            return 120;
        case KeyFunctionKind::kKeyboardKey:
        case KeyFunctionKind::kExtendedFunction:
        case KeyFunctionKind::kKeyCombination:
            return 121;
        case KeyFunctionKind::kMacro:
            return 122;
        case KeyFunctionKind::kMouseFunction:
            return 124;
        case KeyFunctionKind::kMediaFunction:
            return 125;
        case KeyFunctionKind::kWindowsShortcut:
            return 126;
        case KeyFunctionKind::kRunApplication:
            return 127;
        case KeyFunctionKind::kOpenWebsite:
            return 128;
        case KeyFunctionKind::kTypeText:
            return 129;
        case KeyFunctionKind::kSwitchProfile:
            return 130;
        default:
            return 0;
    }
}

// Unlisted numbers fall to the default, so 99 gives "kind 99" and error texts stay readable for
// any macrotype.
std::string KeyFunctionKindName(int macrotype) {
    switch (static_cast<KeyFunctionKind>(macrotype)) {
        case KeyFunctionKind::kDisabled:
            return "Disabled";
        case KeyFunctionKind::kKeyboardKey:
            return "KeyboardKey";
        case KeyFunctionKind::kMacro:
            return "Macro";
        case KeyFunctionKind::kMouseFunction:
            return "MouseFunction";
        case KeyFunctionKind::kMediaFunction:
            return "MediaFunction";
        case KeyFunctionKind::kWindowsShortcut:
            return "WindowsShortcut";
        case KeyFunctionKind::kRunApplication:
            return "RunApplication";
        case KeyFunctionKind::kOpenWebsite:
            return "OpenWebsite";
        case KeyFunctionKind::kTypeText:
            return "TypeText";
        case KeyFunctionKind::kSwitchProfile:
            return "SwitchProfile";
        case KeyFunctionKind::kExtendedFunction:
            return "ExtendedFunction";
        case KeyFunctionKind::kKeyCombination:
            return "KeyCombination";
        default:
            return "kind " + std::to_string(macrotype);
    }
}

// The spans view static arrays, so they stay valid for the whole program.
std::span<const SubValue> MouseFunctions() {
    return kMouse;
}
std::span<const SubValue> MediaFunctions() {
    return kMedia;
}
std::span<const SubValue> WindowsShortcuts() {
    return kShortcuts;
}
std::span<const SubValue> ExtendedFunctions() {
    return kExtended;
}
std::span<const SubValue> MacroPlayModes() {
    return kPlayModes;
}

// Linear search that returns the first match; with the tables above, the pointer refers into
// static storage and stays valid.
const SubValue* FindSubValue(std::span<const SubValue> list, int value) {
    for (const auto& item : list) {
        if (item.value == value) return &item;
    }
    return nullptr;
}

std::span<const BuiltInLayout> BuiltInLayouts() {
    // A function-local static built on the first call. QWERTY's entry has a null rows pointer; the
    // other two point at the tables MacLayoutRows and DvorakLayoutRows return.
    static const std::array<BuiltInLayout, 3> kLayouts = {{
        {1, u"QWERTY", nullptr},
        {kMacLayoutProfile, u"MAC", &MacLayoutRows()},
        {kDvorakLayoutProfile, u"DVORAK", &DvorakLayoutRows()},
    }};
    return kLayouts;
}

namespace {
Status Invalid(std::string reason) {
    return Status::Fail(ErrorCode::kInvalidArgument, std::move(reason));
}
}  // namespace

Status ValidateAssignment(const KeyAssignment& a, const std::vector<MacroInfo>& macros) {
    // Key and layer are checked before the kind, so a bad key is reported whatever the kind.
    if (a.keyvalue <= 0 || a.keyvalue > 255) {
        return Invalid("the key must be a HID keyboard usage from 1 to 255");
    }
    if (a.fnlayer != 0 && a.fnlayer != 1) return Invalid("the layer must be 0 or 1");
    const auto inList = [&](std::span<const SubValue> list, const char* what) {
        if (FindSubValue(list, a.macrovalue) != nullptr) return Status::Ok();
        return Invalid(std::to_string(a.macrovalue) + " is no " + what);
    };
    // usage accepts 0 to 255, with 0 counted as an unused slot; that is why the first value is
    // checked against 0 separately where it is required.
    const auto usage = [](int value) { return value >= 0 && value <= 255; };
    switch (static_cast<KeyFunctionKind>(a.macrotype)) {
        case KeyFunctionKind::kDisabled:
            if (a.macrovalue != kDisabledValue) {
                return Invalid("a disabled key's value is " + std::to_string(kDisabledValue));
            }
            return Status::Ok();
        case KeyFunctionKind::kKeyboardKey:
            // macrovalue must be 1 to 255, while the modifier in macro2value is optional, 0
            // meaning none.
            if (a.macrovalue <= 0 || !usage(a.macrovalue)) {
                return Invalid("a keyboard key needs a key usage from 1 to 255");
            }
            if (a.macro2value != 0 && !IsModifierUsage(a.macro2value)) {
                return Invalid("the key held with it must be a modifier usage (224 to 231)");
            }
            return Status::Ok();
        case KeyFunctionKind::kMacro: {
            // Macro existence is checked first and reported as kNotFound, unlike the other
            // failures here.
            bool found = false;
            for (const auto& m : macros) found = found || m.macro_id == a.macrovalue;
            if (!found) {
                return Status::Fail(ErrorCode::kNotFound,
                                    "there is no macro " + std::to_string(a.macrovalue));
            }
            if (FindSubValue(MacroPlayModes(), a.macro2value) == nullptr) {
                return Invalid("the play mode must be 0, 1 or 2");
            }
            // Play mode 1 needs a count from 1 to 255, so mode 1 with count 0 fails here. Mode 2
            // with count 5 fails on the next check, because other modes must keep the count at 0.
            if (a.macro2value == kRepeatPlayMode &&
                (a.macro3value < 1 || a.macro3value > kMaxMacroRepeat)) {
                return Invalid("the repeat count must be from 1 to 255");
            }
            if (a.macro2value != kRepeatPlayMode && a.macro3value != 0) {
                return Invalid("only play mode 1 takes a repeat count");
            }
            return Status::Ok();
        }
        case KeyFunctionKind::kMouseFunction:
            return inList(MouseFunctions(), "mouse function (1 to 8)");
        case KeyFunctionKind::kMediaFunction:
            return inList(MediaFunctions(), "media function (1 to 7)");
        case KeyFunctionKind::kWindowsShortcut:
            return inList(WindowsShortcuts(), "shortcut (1 to 8)");
        case KeyFunctionKind::kRunApplication:
        case KeyFunctionKind::kOpenWebsite:
        case KeyFunctionKind::kTypeText:
        case KeyFunctionKind::kSwitchProfile:
            // Only a positive row id is required; whether that t_key_otherdata row exists is not
            // checked here.
            if (a.macrovalue <= 0) return Invalid("the action has no stored text");
            return Status::Ok();
        case KeyFunctionKind::kExtendedFunction:
            return inList(ExtendedFunctions(), "extended function (500 to 517)");
        case KeyFunctionKind::kKeyCombination:
            // The first usage must be 1 to 255 and the other two 0 to 255, with 0 meaning the slot
            // is unused.
            if (a.macrovalue <= 0 || !usage(a.macrovalue) || !usage(a.macro2value) ||
                !usage(a.macro3value)) {
                return Invalid("a key combination needs one to three key usages (1 to 255)");
            }
            return Status::Ok();
        // Any kind not listed, kDefault included, is refused; StoreCheckedAssignment does not call
        // this for a macrovalue of 0.
        default:
            return Invalid("unknown key function kind " + std::to_string(a.macrotype));
    }
}

}  // namespace brevant
