#include "keys/input_keys.h"

#include "keys/key_action.h"
#include "keys/key_names.h"
#include "platform/evdev_keys.h"
#include "protocol/vk_to_usage.h"

namespace brevant {
namespace {

constexpr uint32_t kEvdevToXkbOffset = 8;

constexpr uint32_t kVkShift = 16, kVkCtrl = 17, kVkAlt = 18;
constexpr uint32_t kVkLeftShift = 160, kVkRightShift = 161;
constexpr uint32_t kVkLeftCtrl = 162, kVkRightCtrl = 163;
constexpr uint32_t kVkLeftAlt = 164, kVkRightAlt = 165;

// What an input event carries for a modifier: one code for both sides. The sided codes of the
// evdev table go back to it; everything else stays.
uint32_t UnsidedModifier(uint32_t vk) {
    switch (vk) {
        case kVkLeftShift:
        case kVkRightShift:
            return kVkShift;
        case kVkLeftCtrl:
        case kVkRightCtrl:
            return kVkCtrl;
        case kVkLeftAlt:
        case kVkRightAlt:
            return kVkAlt;
        default:
            return vk;
    }
}

// A punctuation key is named by the character it types unshifted.
constexpr struct {
    uint32_t vk;
    const char16_t* name;
} kPunctuationNames[] = {
    {186, u";"}, {187, u"="}, {188, u","},  {189, u"-"}, {190, u"."}, {191, u"/"},
    {192, u"`"}, {219, u"["}, {220, u"\\"}, {221, u"]"}, {222, u"'"},
};

std::u16string NameOfKey(uint32_t vk) {
    for (const auto& key : kPunctuationNames) {
        if (key.vk == vk) return key.name;
    }
    return KeyText(vk);
}

// Qt::Key values (qnamespace.h), kept here so that the core needs no Qt.
constexpr int kQtKeypadModifier = 0x20000000;
constexpr int kQtModifierMask = 0x7E000000;  // Shift, Control, Alt, Meta, Keypad, GroupSwitch

constexpr struct {
    int qt_key;
    uint8_t vk;
} kQtSpecialKeys[] = {
    {0x01000000, 27},   // Key_Escape
    {0x01000001, 9},    // Key_Tab
    {0x01000002, 9},    // Key_Backtab (Shift+Tab)
    {0x01000003, 8},    // Key_Backspace
    {0x01000004, 13},   // Key_Return
    {0x01000005, 13},   // Key_Enter (the keypad's)
    {0x01000006, 45},   // Key_Insert
    {0x01000007, 46},   // Key_Delete
    {0x01000008, 19},   // Key_Pause
    {0x01000009, 44},   // Key_Print
    {0x0100000A, 44},   // Key_SysReq
    {0x01000010, 36},   // Key_Home
    {0x01000011, 35},   // Key_End
    {0x01000012, 37},   // Key_Left
    {0x01000013, 38},   // Key_Up
    {0x01000014, 39},   // Key_Right
    {0x01000015, 40},   // Key_Down
    {0x01000016, 33},   // Key_PageUp
    {0x01000017, 34},   // Key_PageDown
    {0x01000020, 16},   // Key_Shift
    {0x01000021, 17},   // Key_Control
    {0x01000022, 91},   // Key_Meta (the Windows key on X11)
    {0x01000023, 18},   // Key_Alt
    {0x01001103, 18},   // Key_AltGr (the right Alt)
    {0x01000024, 20},   // Key_CapsLock
    {0x01000025, 144},  // Key_NumLock
    {0x01000026, 145},  // Key_ScrollLock
    {0x01000053, 91},   // Key_Super_L
    {0x01000054, 92},   // Key_Super_R
    {0x01000055, 93},   // Key_Menu
};
constexpr int kQtKeyF1 = 0x01000030, kQtKeyF24 = 0x01000047;

// Keys of the keypad by the character Qt reports for them.
constexpr struct {
    char16_t c;
    uint8_t vk;
} kKeypadCharacters[] = {
    {u'*', 106}, {u'+', 107}, {u'-', 109}, {u'.', 110}, {u',', 110}, {u'/', 111},
};

// The keypad with Num Lock off: Qt reports the navigation key with the keypad bit.
constexpr struct {
    int qt_key;
    uint8_t vk;
} kKeypadNavigation[] = {
    {0x01000006, 96},   // Key_Insert: Num 0
    {0x01000011, 97},   // Key_End: Num 1
    {0x01000015, 98},   // Key_Down: Num 2
    {0x01000017, 99},   // Key_PageDown: Num 3
    {0x01000012, 100},  // Key_Left: Num 4
    {0x0100000B, 101},  // Key_Clear: Num 5
    {0x01000014, 102},  // Key_Right: Num 6
    {0x01000010, 103},  // Key_Home: Num 7
    {0x01000013, 104},  // Key_Up: Num 8
    {0x01000016, 105},  // Key_PageUp: Num 9
    {0x01000007, 110},  // Key_Delete: Num Del
};

uint32_t VirtualKeyOfQtKey(int qt_key) {
    const bool keypad = (qt_key & kQtKeypadModifier) != 0;
    const int key = qt_key & ~kQtModifierMask;
    if (key >= kQtKeyF1 && key <= kQtKeyF24) return 112 + static_cast<uint32_t>(key - kQtKeyF1);
    if (keypad) {
        for (const auto& k : kKeypadNavigation) {
            if (k.qt_key == key) return k.vk;
        }
    }
    for (const auto& special : kQtSpecialKeys) {
        if (special.qt_key == key) return special.vk;
    }
    if (key < 0x20 || key > 0x7E) return 0;
    const auto c = static_cast<char16_t>(key);
    if (keypad) {
        if (c >= u'0' && c <= u'9') return 96 + static_cast<uint32_t>(c - u'0');
        for (const auto& k : kKeypadCharacters) {
            if (k.c == c) return k.vk;
        }
    }
    const auto us_key = UsKeyForCharacter(c);
    return us_key ? us_key->vk : 0;
}

}  // namespace

RawInputEvent KeyEventFromVirtualKey(uint32_t vk, bool release) {
    RawInputEvent event;
    event.kind = kRawInputKeyboard;
    event.up = release ? 1 : 0;
    switch (vk) {
        case kVkShift:
            vk = kVkLeftShift;
            break;
        case kVkCtrl:
            vk = kVkLeftCtrl;
            break;
        case kVkAlt:
            vk = kVkLeftAlt;
            break;
        default:
            break;
    }
    event.value = static_cast<int>(vk);
    if (VkToUsage(vk) != 0) event.name = NameOfKey(vk);
    return event;
}

RawInputEvent KeyEventFromXkbKeycode(uint32_t xkb_keycode, bool release) {
    uint32_t vk = 0;
    if (xkb_keycode > kEvdevToXkbOffset && xkb_keycode - kEvdevToXkbOffset <= 0xFFFF) {
        vk = EvdevToVirtualKey(static_cast<uint16_t>(xkb_keycode - kEvdevToXkbOffset));
    }
    return KeyEventFromVirtualKey(UnsidedModifier(vk), release);
}

RawInputEvent KeyEventFromQtKey(int qt_key, bool release) {
    return KeyEventFromVirtualKey(VirtualKeyOfQtKey(qt_key), release);
}

void KeyBox::Take(const RawInputEvent& event) {
    if (event.kind != kRawInputKeyboard || event.name.empty()) return;
    constexpr int kVkTab = 9;
    if (event.value == kVkTab) {
        if (before_shift) held = *before_shift;
        before_shift.reset();
        return;
    }
    const bool shift = event.value == static_cast<int>(kVkLeftShift);
    if (shift && event.up == 0) {
        // Shift held down: Tab may follow. A repeat of the same press keeps the first memory.
        if (!before_shift) before_shift = held;
    } else {
        // Shift let go, or another key: no Shift+Tab is under way.
        before_shift.reset();
    }
    held = event;
}

}  // namespace brevant
