// Keys pressed on the computer's keyboard as the recorder and the key boxes take them: a key
// code (a Windows virtual-key code, the generic Shift, Ctrl and Alt turned into the left-hand
// codes 160, 162 and 164 whichever side was pressed) and the name a US keyboard gives the key.
// Insert, Delete, Home, End, Page Up, Page Down and the arrows are named as those keys, the
// keypad as "Num 0" to "Num 9", "Num *" and so on.
//
// Only keys the keyboard can play are usable: every code given with a name turns into a HID
// usage (VkToUsage). Media and other keys without a usage come with an empty name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brevant {

// One input event as the recorder and the key boxes take it.
struct RawInputEvent {
    int kind = 0;   // 1 mouse, 2 keyboard, 3 other; 0 nothing read
    int up = 0;     // 0 press, 1 release
    int value = 0;  // keyboard: key code (virtual-key code after the replacements); mouse: button
    std::u16string name;  // empty: not usable

    bool operator==(const RawInputEvent&) const = default;
};

inline constexpr int kRawInputMouse = 1;
inline constexpr int kRawInputKeyboard = 2;
inline constexpr int kRawInputOther = 3;

// From an XKB keycode (evdev code + 8, what X11 and Qt's native scan code give).
RawInputEvent KeyEventFromXkbKeycode(uint32_t xkb_keycode, bool release);

// From a Qt key code (for platforms that give no native scan code, e.g. offscreen); int, no Qt
// include. A shifted character names the key that types it ('!' is the key 1). The keypad bit
// of the modifiers (0x20000000) may be or-ed in: digits and operators then come from the
// keypad. Without it Qt's codes cannot tell the two apart, and the main keys are taken.
RawInputEvent KeyEventFromQtKey(int qt_key, bool release);

// The event of a key code: the name of the code and the replacements above applied to it.
// The name is empty for a code the keyboard cannot play.
RawInputEvent KeyEventFromVirtualKey(uint32_t vk, bool release);

// The key box of the macro steps, which holds the key the next step presses. Tab and Shift+Tab
// move the keyboard on to the next control and are never taken (a Tab step is recorded instead);
// a Shift taken on the way to Shift+Tab is given up again. Any other key press is taken, its
// release too (same key, same name).
struct KeyBox {
    RawInputEvent held;  // kind 0: nothing held
    // What the box held before the Shift now held down, while that Shift may start a Shift+Tab.
    std::optional<RawInputEvent> before_shift;

    void Take(const RawInputEvent& event);
};

}  // namespace brevant
