// The rules of the key assignment dialog without its window: the kinds it offers, what its key
// boxes capture from the keys pressed, and what Apply stores for the key.
#pragma once

#include <span>
#include <string>

#include "keys/input_keys.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// One entry of the dialog's kind list: its interface text ("KB.DIALOG") and the kind.
struct KindChoice {
    int text;
    int kind;  // KeyFunctionKind
};
// In list order: keyboard key, key combination, macro, mouse, media, shortcut, program, web
// address, text, switching the key profile.
std::span<const KindChoice> CustomKeyKinds();

// Where the keys pressed go.
enum CaptureTarget : int {
    kCaptureNone = 0,
    kCaptureKeyBox = 1,
    kCaptureCombination1 = 6,  // 6, 7, 8: the three combination boxes
};

// Virtual-key codes of the Windows keys, which the dialog takes as modifiers.
inline constexpr int kVkLeftWindows = 91;
inline constexpr int kVkRightWindows = 92;

// What the key box and the three combination boxes captured.
//
// The key box takes a key with at most one modifier held: a modifier press (Shift, Ctrl, Alt
// of either side) sets the modifier, any other press sets the key; its release completes the
// combination and the next key starts a new one. Modifier releases change nothing, so a lone
// modifier stays captured. A combination box takes the last key pressed or released in it.
class KeyCapture {
  public:
    // The key box takes the focus: modifier and key cleared, a new capture begins.
    void EnterKeyBox();
    // Combination box 0, 1 or 2 takes the focus: the modifier and that box's key are cleared.
    void EnterCombinationBox(int box);
    // A box lost the focus: keys are no longer taken.
    void Leave() { capturing_ = false; }
    bool capturing() const { return capturing_; }

    // A key event while capturing; events without a name (keys the keyboard cannot play) and
    // other kinds of input are ignored. True when a box's text changed.
    bool OnKey(const RawInputEvent& event);
    // A Windows key press (91 left, 92 right) in the key box: it becomes the modifier ("Windows"
    // or "RWindows"), starting a new capture when the last one was complete.
    bool OnWindowsKey(int vk);

    int target() const { return target_; }
    int modifier_code() const { return modifier_code_; }
    int key_code() const { return key_code_; }
    // Combination box 0, 1 or 2.
    int combination_code(int box) const;
    // "Ctrl + C", "Shift", "C", or empty.
    std::u16string KeyBoxText() const;
    std::u16string CombinationText(int box) const;

  private:
    int target_ = kCaptureNone;
    bool capturing_ = false;
    bool new_capture_ = true;
    int modifier_code_ = 0;
    std::u16string modifier_text_;
    int key_code_ = 0;  // also combination code 1
    std::u16string key_text_;
    int combination_codes_[3] = {};
    std::u16string combination_texts_[3];
};

// What the dialog's controls hold when Apply is clicked.
struct CustomKeyForm {
    int kind = 0;              // KeyFunctionKind chosen in the kind list
    std::u16string box_text;   // the key box, or the text box of kinds 8 to 10
    bool list_chosen = false;  // the function list has a chosen row
    int list_data = 0;
    std::u16string list_text;
    int play_mode = 0;                // macros: the play mode's data
    std::u16string repeat_count;      // macros with play mode 1: the repeat box
    std::u16string application_path;  // kind 8: the chosen file's full path
};

// The repeat count of a macro played repeatedly, read from the box as a leading decimal number
// (an empty box counts as 1): 1 when not above 0, 255 when above 255.
int RepeatCountOf(std::u16string_view text);

// Apply: builds the key's assignment from the form and the capture and stores it (profile,
// keyvalue and fnlayer come from `key`). Kinds 8 to 11 first store their text row; with an
// empty text nothing is stored and the result is false (the dialog stays open). An assignment
// whose value came out 0 (nothing captured) removes the key's row. True when stored; a store
// failure is an error.
Result<bool> ApplyCustomKey(ConfigStore& store, const KeyAssignment& key, const CustomKeyForm& form,
                            const KeyCapture& capture);

}  // namespace brevant
