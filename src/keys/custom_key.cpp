/*
 * Turns the dialog's key boxes and controls into a stored key assignment. EnterKeyBox or
 * EnterCombinationBox sets the target, and KeyCapture then receives key events through OnKey and
 * OnWindowsKey, keeping a code and a name for each box. Combination box 0 shares its code and name
 * with the key box's key. ApplyCustomKey reads the form and the capture and picks the fields the
 * chosen kind uses. Kinds that need it get their action text attached, and the result goes to
 * StoreCheckedAssignment.
 */
#include "keys/custom_key.h"

#include <algorithm>

#include "files/number_text.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "keys/key_names.h"
#include "platform/utf.h"
#include "protocol/key_function_kind.h"
#include "protocol/vk_to_usage.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// Each entry pairs an interface text id with a kind, in the order the kind list shows them.
constexpr KindChoice kKinds[] = {
    {121, ToInt(KeyFunctionKind::kKeyboardKey)},    {131, ToInt(KeyFunctionKind::kKeyCombination)},
    {122, ToInt(KeyFunctionKind::kMacro)},          {124, ToInt(KeyFunctionKind::kMouseFunction)},
    {125, ToInt(KeyFunctionKind::kMediaFunction)},  {126, ToInt(KeyFunctionKind::kWindowsShortcut)},
    {127, ToInt(KeyFunctionKind::kRunApplication)}, {128, ToInt(KeyFunctionKind::kOpenWebsite)},
    {129, ToInt(KeyFunctionKind::kTypeText)},       {130, ToInt(KeyFunctionKind::kSwitchProfile)},
};

// These are the sided Shift, Ctrl and Alt codes; the Windows keys 91 and 92 fall outside this
// range and reach the key box only through OnWindowsKey.
bool IsModifierCode(int code) {
    return code >= 160 && code <= 165;
}

// Combination boxes are numbered 0 to 2; the box-taking methods check this before indexing the
// arrays.
bool ValidBox(int box) {
    return box >= 0 && box < 3;
}

}  // namespace

std::span<const KindChoice> CustomKeyKinds() {
    return kKinds;
}

void KeyCapture::EnterKeyBox() {
    modifier_code_ = key_code_ = 0;
    modifier_text_.clear();
    key_text_.clear();
    // new_capture_ is also set here, so the first key press clears both parts again before it is
    // stored.
    target_ = kCaptureKeyBox;
    capturing_ = true;
    new_capture_ = true;
}

void KeyCapture::EnterCombinationBox(int box) {
    if (!ValidBox(box)) return;
    modifier_code_ = 0;
    modifier_text_.clear();
    // Only the entered box is cleared; re-entering box 2 leaves the keys of boxes 0 and 1 in
    // place.
    combination_codes_[box] = 0;
    combination_texts_[box].clear();
    // Box 0's code lives in key_code_ as well, so it must be cleared too.
    if (box == 0) {
        key_code_ = 0;
        key_text_.clear();
    }
    target_ = kCaptureCombination1 + box;
    capturing_ = true;
}

bool KeyCapture::OnKey(const RawInputEvent& event) {
    // A nameless event is a key the keyboard cannot play, so it reaches no box.
    if (!capturing_ || event.kind != kRawInputKeyboard || event.name.empty()) return false;
    // Combination boxes take presses and releases alike, so the last event wins: pressing and
    // releasing A leaves A stored either way.
    if (target_ >= kCaptureCombination1 && target_ < kCaptureCombination1 + 3) {
        const int box = target_ - kCaptureCombination1;
        combination_codes_[box] = event.value;
        combination_texts_[box] = event.name;
        // Mirrored into key_code_, which is what combination_code(0) reads.
        if (box == 0) {
            key_code_ = event.value;
            key_text_ = event.name;
        }
        return true;
    }
    if (target_ != kCaptureKeyBox) return false;
    // Releasing a modifier is dropped, so pressing and releasing Shift alone leaves Shift
    // captured.
    if (event.up != 0 && IsModifierCode(event.value)) return false;
    // After a completed key, the next press starts over: Ctrl down, C down, C up gives Ctrl + C,
    // and a following X press clears both parts before taking X.
    if (new_capture_) {
        modifier_code_ = key_code_ = 0;
        modifier_text_.clear();
        key_text_.clear();
        new_capture_ = false;
    }
    if (IsModifierCode(event.value)) {
        modifier_code_ = event.value;
        modifier_text_ = event.name;
    } else {
        key_code_ = event.value;
        key_text_ = event.name;
        // Only a non-modifier release completes the capture; the modifier stays until the next
        // press clears it.
        if (event.up != 0) new_capture_ = true;
    }
    return true;
}

bool KeyCapture::OnWindowsKey(int vk) {
    if (target_ != kCaptureKeyBox || (vk != kVkLeftWindows && vk != kVkRightWindows)) return false;
    if (new_capture_) {
        modifier_code_ = key_code_ = 0;
        modifier_text_.clear();
        key_text_.clear();
        new_capture_ = false;
    }
    modifier_code_ = vk;
    modifier_text_ = vk == kVkLeftWindows ? u"Windows" : u"RWindows";
    return true;
}

int KeyCapture::combination_code(int box) const {
    if (!ValidBox(box)) return 0;
    // Box 0 reads key_code_, which OnKey keeps equal to the box-0 code; EnterCombinationBox(0)
    // clears both.
    return box == 0 ? key_code_ : combination_codes_[box];
}

std::u16string KeyCapture::KeyBoxText() const {
    // With both parts set, KeyTextCombination joins the names; otherwise the result is whichever
    // single part is set, or empty.
    if (!modifier_text_.empty() && !key_text_.empty()) {
        return KeyTextCombination(modifier_text_, key_text_);
    }
    return modifier_text_.empty() ? key_text_ : modifier_text_;
}

std::u16string KeyCapture::CombinationText(int box) const {
    return ValidBox(box) ? combination_texts_[box] : std::u16string();
}

int RepeatCountOf(std::u16string_view text) {
    // An empty box parses as "1", and the parsed number is then clamped: "0" gives 1 and "300"
    // gives kMaxMacroRepeat.
    const int count = ParseDecimalText(text.empty() ? std::u16string_view(u"1") : text);
    return std::clamp(count, 1, kMaxMacroRepeat);
}

Result<bool> ApplyCustomKey(ConfigStore& store, const KeyAssignment& key, const CustomKeyForm& form,
                            const KeyCapture& capture) {
    // This is a fresh assignment: only the key's identity comes from `key`, and fields the chosen
    // kind does not set keep their defaults.
    KeyAssignment a;
    a.profile = key.profile;
    a.keyvalue = key.keyvalue;
    a.fnlayer = key.fnlayer;
    a.macrotype = form.kind;
    switch (static_cast<KeyFunctionKind>(form.kind)) {
        case KeyFunctionKind::kKeyboardKey:
            a.macrodesc = form.box_text;
            // Codes become HID usages. Shift alone has key code 0 and modifier 160, so after the
            // swap below macrovalue holds Shift's usage and macro2value is 0.
            a.macrovalue = VkToUsage(static_cast<uint32_t>(capture.key_code()));
            a.macro2value = VkToUsage(static_cast<uint32_t>(capture.modifier_code()));
            if (a.macro2value != 0 && a.macrovalue == 0) {
                a.macrovalue = a.macro2value;  // a lone modifier is the key itself
                a.macro2value = 0;
            }
            break;
        case KeyFunctionKind::kMacro:
            // Without a chosen row the macro keeps value 0 and an empty description, while its
            // play mode is still stored.
            if (form.list_chosen) {
                a.macrovalue = form.list_data;
                a.macrodesc = form.list_text;
            }
            a.macro2value = form.play_mode;
            // The repeat count is stored only in repeat play mode; every other mode stores 0.
            a.macro3value =
                form.play_mode == kRepeatPlayMode ? RepeatCountOf(form.repeat_count) : 0;
            break;
        case KeyFunctionKind::kMouseFunction:
        case KeyFunctionKind::kMediaFunction:
        case KeyFunctionKind::kWindowsShortcut:
            if (form.list_chosen) {
                a.macrovalue = form.list_data;
                a.macrodesc = form.list_text;
            }
            break;
        case KeyFunctionKind::kRunApplication:
        case KeyFunctionKind::kOpenWebsite:
        case KeyFunctionKind::kTypeText:
        case KeyFunctionKind::kSwitchProfile: {
            std::u16string param;
            // Switching profile needs a chosen row: its text becomes the description and its
            // profile number, written as decimal text, becomes the parameter.
            if (a.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
                if (!form.list_chosen) return false;
                a.macrodesc = form.list_text;
                param = Utf8ToUtf16(std::to_string(form.list_data));
            } else {
                a.macrodesc = form.box_text;
                // Only program starts carry a parameter, the file path; web address and text kinds
                // pass an empty one.
                if (a.macrotype == ToInt(KeyFunctionKind::kRunApplication)) {
                    param = form.application_path;
                }
            }
            // An empty description returns false before anything reaches the store.
            if (a.macrodesc.empty()) return false;
            // AttachActionText returns the assignment to keep, which replaces `a` as a whole; its
            // failure status is passed up unchanged.
            auto attached = AttachActionText(store, a, a.macrodesc, param);
            if (!attached) return Result<bool>::Fail(attached.status());
            a = *attached;
            break;
        }
        case KeyFunctionKind::kKeyCombination: {
            const int target = capture.target();
            // Unless a combination box was the last target, nothing captured is used and the
            // assignment is stored with its defaults.
            if (target < kCaptureCombination1 || target >= kCaptureCombination1 + 3) break;
            const int codes[3] = {capture.combination_code(0), capture.combination_code(1),
                                  capture.combination_code(2)};
            // The description follows the highest box with a code: box 2 set joins all three
            // names, box 1 joins two, and box 0 alone is its own name.
            if (codes[2] > 0) {
                a.macrodesc =
                    KeyTextCombination(capture.CombinationText(0), capture.CombinationText(1),
                                       capture.CombinationText(2));
            } else if (codes[1] > 0) {
                a.macrodesc =
                    KeyTextCombination(capture.CombinationText(0), capture.CombinationText(1));
            } else if (codes[0] > 0) {
                a.macrodesc = capture.CombinationText(0);
            }
            a.macrovalue = VkToUsage(static_cast<uint32_t>(codes[0]));
            a.macro2value = VkToUsage(static_cast<uint32_t>(codes[1]));
            a.macro3value = VkToUsage(static_cast<uint32_t>(codes[2]));
            break;
        }
        default:
            break;
    }
    // A store failure becomes this function's error; otherwise the result is true.
    const auto stored = StoreCheckedAssignment(store, a);
    if (!stored) return Result<bool>::Fail(stored.status());
    return true;
}

}  // namespace brevant
