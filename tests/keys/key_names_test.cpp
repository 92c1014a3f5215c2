/*
 * Checks two lookup tables and one joiner. KeyLabel maps an int usage to a short label, and
 * KeyText maps a uint32_t code to a longer display text. Both give an empty string for a code they
 * have no entry for. KeyTextCombination joins the texts it is given into one shortcut string.
 */
#include <gtest/gtest.h>

#include "keys/key_names.h"

namespace brevant {
namespace {

// Each row pairs a usage with the exact label expected, and empty strings mark usages that must
// have no label at all.
TEST(KeyNames, Labels) {
    const struct {
        int usage;
        const char16_t* label;
    } rows[] = {
        {4, u"A"},
        {29, u"Z"},
        {30, u"1"},
        {38, u"9"},
        {39, u"0"},
        {40, u"ENTER"},
        {42, u"backspace"},
        {49, u"\\"},
        {53, u"~`"},
        {58, u"F1"},
        {69, u"F12"},
        {72, u"PASE"},
        {82, u"UP"},
        {101, u"MENU"},
        {175, u"FN"},
        {224, u"CTRL"},
        {230, u"RALT"},
        // No label: 50, the keypad, 231, and codes outside the table.
        {50, u""},
        {83, u""},
        {231, u""},
        {0, u""},
        {3, u""},
        {100, u""},
        {255, u""},
    };
    // The usage is streamed into the failure message, so a wrong row names its own code; the
    // comparison is against a char16_t literal, so case and spelling must match exactly.
    for (const auto& row : rows) EXPECT_EQ(KeyLabel(row.usage), row.label) << row.usage;
}

TEST(KeyNames, Texts) {
    const struct {
        uint32_t code;
        const char16_t* text;
    } rows[] = {
        {160, u"Shift"},
        {161, u"RShift"},
        {164, u"Alt"},
        {92, u"RWindows"},
        {44, u"Print Screen"},
        {19, u"Pause"},
        {144, u"Num Lock"},
        {187, u"=+"},
        {191, u"?/"},
        {220, u"\\||"},
        {222, u"'\""},
        {124, u"F13"},
        {125, u"F14"},
        {135, u"F24"},
        {112, u"F1"},
        {65, u"A"},
        {48, u"0"},
        {13, u"Enter"},
        {32, u"Space"},
        // The navigation keys have their own names, not those of the keypad.
        {33, u"Page Up"},
        {45, u"Insert"},
        {46, u"Delete"},
        {37, u"Left"},
        {96, u"Num 0"},
        {110, u"Num Del"},
        {0, u""},
        {254, u""},
    };
    for (const auto& row : rows) EXPECT_EQ(KeyText(row.code), row.text) << row.code;
    // This is checked as one whole string, so KeyText(162) must give "Ctrl" and KeyText(67) must
    // give "C", joined by " + ".
    EXPECT_EQ(KeyTextCombination(KeyText(162), KeyText(67)), u"Ctrl + C");
    // Three parts show the joiner takes more than two texts and puts " + " only between them,
    // never at the ends.
    EXPECT_EQ(KeyTextCombination(u"Ctrl", u"Shift", u"S"), u"Ctrl + Shift + S");
}

}  // namespace
}  // namespace brevant
