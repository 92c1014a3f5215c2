// The key events of Qt key codes, checked against Qt's own enum: the core keeps the numbers
// without including Qt.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "keys/input_keys.h"

namespace brevant {
namespace {

// KeyEventFromQtKey turns a Qt key code, possibly combined with modifiers, into a RawInputEvent.
// Each row gives the expected key value and display name. Shifted symbols map to the key that
// types them, so "!" gives 49, the same as "1". Keypad navigation keys map to their digit, so
// keypad Up gives 104, named "Num 8".
TEST(QtKeyEvents, KeysByQtKeyCode) {
    // The keypad modifier is ORed into the key code as a plain int, so keypad rows and ordinary
    // rows share one integer field.
    const int keypad = Qt::KeypadModifier;
    const struct {
        const char* key;
        int qt_key;
        int value;
        const char16_t* name;
    } rows[] = {
        {"A", Qt::Key_A, 65, u"A"},
        {"A with Shift held", (Qt::Key_A | Qt::ShiftModifier).toCombined(), 65, u"A"},
        {"1", Qt::Key_1, 49, u"1"},
        {"! is typed with the key 1", Qt::Key_Exclam, 49, u"1"},
        {"\" is typed with the apostrophe key", Qt::Key_QuoteDbl, 222, u"'"},
        {"*", Qt::Key_Asterisk, 56, u"8"},
        {"Space", Qt::Key_Space, 32, u"Space"},
        {"Esc", Qt::Key_Escape, 27, u"Esc"},
        {"Return", Qt::Key_Return, 13, u"Enter"},
        {"keypad Enter", Qt::Key_Enter | keypad, 13, u"Enter"},
        {"Shift+Tab", Qt::Key_Backtab, 9, u"Tab"},
        {"Backspace", Qt::Key_Backspace, 8, u"Backspace"},
        {"F1", Qt::Key_F1, 112, u"F1"},
        {"F12", Qt::Key_F12, 123, u"F12"},
        {"F24", Qt::Key_F24, 135, u"F24"},
        {"Shift", Qt::Key_Shift, 160, u"Shift"},
        {"Ctrl", Qt::Key_Control, 162, u"Ctrl"},
        {"Alt", Qt::Key_Alt, 164, u"Alt"},
        {"AltGr is the right Alt", Qt::Key_AltGr, 164, u"Alt"},
        {"Meta", Qt::Key_Meta, 91, u"Windows"},
        {"right Super", Qt::Key_Super_R, 92, u"RWindows"},
        {"Menu", Qt::Key_Menu, 93, u"Application"},
        {"Print", Qt::Key_Print, 44, u"Print Screen"},
        {"Pause", Qt::Key_Pause, 19, u"Pause"},
        {"Caps Lock", Qt::Key_CapsLock, 20, u"Caps Lock"},
        {"Num Lock", Qt::Key_NumLock, 144, u"Num Lock"},
        {"Scroll Lock", Qt::Key_ScrollLock, 145, u"Scroll Lock"},
        {"Insert", Qt::Key_Insert, 45, u"Insert"},
        {"Delete", Qt::Key_Delete, 46, u"Delete"},
        {"Home", Qt::Key_Home, 36, u"Home"},
        {"End", Qt::Key_End, 35, u"End"},
        {"Page Up", Qt::Key_PageUp, 33, u"Page Up"},
        {"Page Down", Qt::Key_PageDown, 34, u"Page Down"},
        {"Left", Qt::Key_Left, 37, u"Left"},
        {"Up", Qt::Key_Up, 38, u"Up"},
        {"Right", Qt::Key_Right, 39, u"Right"},
        {"Down", Qt::Key_Down, 40, u"Down"},
        {"keypad 0", Qt::Key_0 | keypad, 96, u"Num 0"},
        {"keypad 9", Qt::Key_9 | keypad, 105, u"Num 9"},
        {"keypad *", Qt::Key_Asterisk | keypad, 106, u"Num *"},
        {"keypad -", Qt::Key_Minus | keypad, 109, u"Num -"},
        {"keypad .", Qt::Key_Period | keypad, 110, u"Num Del"},
        {"keypad /", Qt::Key_Slash | keypad, 111, u"Num /"},
        {"keypad Insert (Num Lock off)", Qt::Key_Insert | keypad, 96, u"Num 0"},
        {"keypad Up (Num Lock off)", Qt::Key_Up | keypad, 104, u"Num 8"},
        {"keypad Delete (Num Lock off)", Qt::Key_Delete | keypad, 110, u"Num Del"},
        // Keys the keyboard cannot play are not usable.
        {"Volume Up", Qt::Key_VolumeUp, 0, u""},
        {"keypad 5 (Num Lock off)", Qt::Key_Clear | keypad, 101, u"Num 5"},
        {"no key", 0, 0, u""},
        {"a character no US key types", 0xE9, 0, u""},
    };
    // Each row is converted with the flag true, and every row is expected to come back as a
    // keyboard event with up equal to 1.
    for (const auto& row : rows) {
        const RawInputEvent event = KeyEventFromQtKey(row.qt_key, true);
        EXPECT_EQ(event.kind, kRawInputKeyboard) << row.key;
        EXPECT_EQ(event.up, 1) << row.key;
        // Keys with no usable mapping, such as Volume Up, 0 or 0xE9, are expected to give value 0.
        EXPECT_EQ(event.value, row.value) << row.key;
        // Those same unmapped rows are expected to give an empty name as well.
        EXPECT_EQ(event.name, row.name) << row.key;
    }
}

}  // namespace
}  // namespace brevant
