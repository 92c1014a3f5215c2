/*
 * Checks how keyboard events become RawInputEvent values. KeyEventFromXkbKeycode takes an XKB
 * keycode, which is the evdev code plus kXkbOffset, and yields a virtual-key value and a display
 * name. KeyEventFromVirtualKey rewrites virtual-key codes directly. A sweep over all keycodes ties
 * the results to VkToUsage and to the evdev table, so a key counts as usable exactly when its name
 * is non-empty and its code has a usage.
 */
#include "keys/input_keys.h"

#include <gtest/gtest.h>

#include "platform/evdev_keys.h"
#include "protocol/vk_to_usage.h"

namespace brevant {
namespace {

// XKB keycodes are evdev codes shifted up by 8, so evdev 30 (A) arrives as 38.
constexpr uint32_t kXkbOffset = 8;

TEST(InputKeys, FromXkbKeycodes) {
    const struct {
        const char* key;
        uint32_t evdev;
        int value;
        const char16_t* name;
    } rows[] = {
        {"A", 30, 65, u"A"},
        {"1", 2, 49, u"1"},
        {"Esc", 1, 27, u"Esc"},
        {"Enter", 28, 13, u"Enter"},
        {"keypad Enter plays as Enter", 96, 13, u"Enter"},
        {"Space", 57, 32, u"Space"},
        {"F12", 88, 123, u"F12"},
        {"punctuation by its character", 39, 186, u";"},
        {"grave", 41, 192, u"`"},
        // Both sides of Shift, Ctrl and Alt give the left-hand code.
        {"left Shift", 42, 160, u"Shift"},
        {"right Shift", 54, 160, u"Shift"},
        {"right Ctrl", 97, 162, u"Ctrl"},
        {"right Alt", 100, 164, u"Alt"},
        // The Windows keys keep their sides.
        {"left Windows", 125, 91, u"Windows"},
        {"right Windows", 126, 92, u"RWindows"},
        {"menu", 127, 93, u"Application"},
        {"Print Screen", 99, 44, u"Print Screen"},
        {"Pause", 119, 19, u"Pause"},
        {"Num Lock", 69, 144, u"Num Lock"},
        // The navigation keys by their own names, the keypad as the keypad.
        {"Insert", 110, 45, u"Insert"},
        {"keypad 0", 82, 96, u"Num 0"},
        {"Delete", 111, 46, u"Delete"},
        {"keypad dot", 83, 110, u"Num Del"},
        {"Home", 102, 36, u"Home"},
        {"keypad 7", 71, 103, u"Num 7"},
        {"Page Down", 109, 34, u"Page Down"},
        {"Up", 103, 38, u"Up"},
        {"keypad slash", 98, 111, u"Num /"},
        {"keypad plus", 78, 107, u"Num +"},
        // Keys the keyboard cannot play are not usable.
        {"Mute", 113, 173, u""},
        {"no key", 0x2FF, 0, u""},
    };
    // Each row is checked for both press and release; only the up flag may differ, so a mapping
    // that depended on the direction fails here.
    for (const auto& row : rows) {
        for (const bool release : {false, true}) {
            const RawInputEvent event = KeyEventFromXkbKeycode(row.evdev + kXkbOffset, release);
            EXPECT_EQ(event.kind, kRawInputKeyboard) << row.key;
            EXPECT_EQ(event.up, release ? 1 : 0) << row.key;
            EXPECT_EQ(event.value, row.value) << row.key;
            EXPECT_EQ(event.name, row.name) << row.key;
        }
    }
    // Keycodes below the evdev offset name no key.
    for (uint32_t xkb : {0u, 1u, 8u}) EXPECT_TRUE(KeyEventFromXkbKeycode(xkb, false).name.empty());
}

// Every usable event carries a code the keyboard plays, with the modifiers as left-hand codes;
// every key of the table whose code plays comes out usable.
TEST(InputKeys, EveryUsableKeyHasAUsage) {
    // Scans every XKB keycode below 0x300; an empty name marks a key that is not usable, and such
    // keys are skipped.
    for (uint32_t xkb = 0; xkb < 0x300; ++xkb) {
        const RawInputEvent event = KeyEventFromXkbKeycode(xkb, false);
        if (event.name.empty()) continue;
        EXPECT_NE(VkToUsage(static_cast<uint32_t>(event.value)), 0) << "keycode " << xkb;
        // 16, 17 and 18 are the side-less Shift, Ctrl and Alt codes, and 161, 163 and 165 are
        // their right-hand codes, as the replacement table below shows; none of them may come out
        // of an XKB key.
        for (int generic_or_right : {16, 17, 18, 161, 163, 165}) {
            EXPECT_NE(event.value, generic_or_right) << "keycode " << xkb;
        }
    }
    // Checks the reverse direction: every table key whose virtual key has a usage must map to a
    // named event, so no playable table entry is dropped.
    for (const EvdevKey& key : EvdevKeyTable()) {
        if (VkToUsage(key.vk) == 0) continue;
        EXPECT_FALSE(KeyEventFromXkbKeycode(key.evdev + kXkbOffset, false).name.empty())
            << key.name;
    }
}

// KeyEventFromVirtualKey folds 16, 17 and 18 into their left-hand codes. It keeps explicit left
// and right codes, naming the right side with an R prefix. Codes such as 12 and 254 pass their
// value through with an empty name.
TEST(InputKeys, ReplacementsOfVirtualKeyCodes) {
    const struct {
        uint32_t vk;
        int value;
        const char16_t* name;
    } rows[] = {
        {16, 160, u"Shift"},
        {17, 162, u"Ctrl"},
        {18, 164, u"Alt"},
        {160, 160, u"Shift"},
        {161, 161, u"RShift"},
        {162, 162, u"Ctrl"},
        {163, 163, u"RCtrl"},
        {164, 164, u"Alt"},
        {165, 165, u"RAlt"},
        {19, 19, u"Pause"},
        {44, 44, u"Print Screen"},
        {91, 91, u"Windows"},
        {92, 92, u"RWindows"},
        {93, 93, u"Application"},
        {144, 144, u"Num Lock"},
        {222, 222, u"'"},
        {12, 12, u""},
        {254, 254, u""},
    };
    for (const auto& row : rows) {
        const RawInputEvent event = KeyEventFromVirtualKey(row.vk, false);
        EXPECT_EQ(event.value, row.value) << row.vk;
        EXPECT_EQ(event.name, row.name) << row.vk;
    }
}

}  // namespace
}  // namespace brevant
