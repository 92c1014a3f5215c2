/*
 * Turns key numbers into display text. KeyLabel maps a HID usage through arithmetic ranges for
 * letters, digits and F1 to F12, then through a lookup table. KeyText does the same for a key code
 * with its own tables and ranges. Both return an empty string when nothing matches, and
 * KeyTextCombination joins names that have already been looked up with " + ".
 */
#include "keys/key_names.h"

#include <array>
#include <utility>

namespace brevant {
namespace {

// Widens each byte of the text to one UTF-16 unit of the same value, so it is meant for the plain
// ASCII texts of the tables below.
std::u16string Ascii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Usages that are neither listed here nor in KeyLabel's ranges get an empty label, because the
// lookup is a linear search that falls through to an empty string.
constexpr std::pair<int, const char*> kLabels[] = {
    {40, "ENTER"}, {41, "ESC"},    {42, "backspace"}, {43, "TAB"},    {44, "SPACE"},
    {45, "-_"},    {46, "+="},     {47, "[{"},        {48, "]}"},     {49, "\\"},
    {51, ";:"},    {52, "'"},      {53, "~`"},        {54, "<,"},     {55, ">."},
    {56, "/?"},    {57, "CAPS"},   {70, "PRTSC"},     {71, "SCRLK"},  {72, "PASE"},
    {73, "INS"},   {74, "HOME"},   {75, "PG UP"},     {76, "DEL"},    {77, "END"},
    {78, "PG DN"}, {79, "RIGHT"},  {80, "LEFT"},      {81, "DOWN"},   {82, "UP"},
    {101, "MENU"}, {175, "FN"},    {224, "CTRL"},     {225, "SHIFT"}, {226, "ALT"},
    {227, "WIN"},  {228, "RCTRL"}, {229, "RSHIFT"},   {230, "RALT"},
};

// Fixed names and the two characters of punctuation keys.
constexpr std::pair<uint32_t, const char*> kFixedTexts[] = {
    {160, "Shift"}, {161, "RShift"},   {162, "Ctrl"},    {163, "RCtrl"},      {164, "Alt"},
    {165, "RAlt"},  {91, "Windows"},   {92, "RWindows"}, {93, "Application"}, {44, "Print Screen"},
    {19, "Pause"},  {144, "Num Lock"}, {186, ";:"},      {187, "=+"},         {188, "<,"},
    {189, "-_"},    {190, ">."},       {191, "?/"},      {192, "`~"},         {219, "[{"},
    {220, "\\||"},  {221, "]}"},       {222, "'\""},
};

// The names a US keyboard gives its other keys.
constexpr std::pair<uint32_t, const char*> kUsNames[] = {
    {8, "Backspace"},     {9, "Tab"},        {12, "Num 5"},     {13, "Enter"},    {16, "Shift"},
    {17, "Ctrl"},         {18, "Alt"},       {20, "Caps Lock"}, {27, "Esc"},      {32, "Space"},
    {33, "Page Up"},      {34, "Page Down"}, {35, "End"},       {36, "Home"},     {37, "Left"},
    {38, "Up"},           {39, "Right"},     {40, "Down"},      {45, "Insert"},   {46, "Delete"},
    {96, "Num 0"},        {97, "Num 1"},     {98, "Num 2"},     {99, "Num 3"},    {100, "Num 4"},
    {101, "Num 5"},       {102, "Num 6"},    {103, "Num 7"},    {104, "Num 8"},   {105, "Num 9"},
    {106, "Num *"},       {107, "Num +"},    {109, "Num -"},    {110, "Num Del"}, {111, "Num /"},
    {145, "Scroll Lock"}, {226, "\\"},
};

}  // namespace

std::u16string KeyLabel(int usage) {
    // Letters are contiguous in the usages: 4 gives 'A' and 29 gives 'Z'.
    if (usage >= 4 && usage <= 29)
        return std::u16string(1, static_cast<char16_t>(u'A' + usage - 4));
    // 30 gives '1' and 38 gives '9'. Usage 39 is handled apart because it comes after '9' in the
    // usages, while '0' comes before '1' in the characters.
    if (usage >= 30 && usage <= 38)
        return std::u16string(1, static_cast<char16_t>(u'1' + usage - 30));
    if (usage == 39) return u"0";
    // 58 - 57 = 1 gives "F1", and 69 gives "F12".
    if (usage >= 58 && usage <= 69) return u"F" + Ascii(std::to_string(usage - 57).c_str());
    for (const auto& [code, label] : kLabels) {
        if (code == usage) return Ascii(label);
    }
    return {};
}

std::u16string KeyText(uint32_t code) {
    // The fixed texts are tried before any range or US name.
    for (const auto& [vk, text] : kFixedTexts) {
        if (vk == code) return Ascii(text);
    }
    // Subtracting 111 numbers these on from F12: 124 gives "F13" and 135 gives "F24".
    if (code >= 124 && code <= 135) return u"F" + Ascii(std::to_string(code - 111).c_str());
    // Digit and letter key codes equal their ASCII character, so 48 gives '0' and 65 gives 'A'.
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
        return std::u16string(1, static_cast<char16_t>(code));
    }
    // 112 gives "F1" and 123 gives "F12", by the same subtraction as F13 to F24.
    if (code >= 112 && code <= 123) return u"F" + Ascii(std::to_string(code - 111).c_str());
    for (const auto& [vk, name] : kUsNames) {
        if (vk == code) return Ascii(name);
    }
    return {};
}

// Parts are joined as given; an empty part still gets its separator, so "Ctrl" and an empty string
// give "Ctrl + ".
std::u16string KeyTextCombination(const std::u16string& first, const std::u16string& second) {
    return first + u" + " + second;
}

std::u16string KeyTextCombination(const std::u16string& first, const std::u16string& second,
                                  const std::u16string& third) {
    return first + u" + " + second + u" + " + third;
}

}  // namespace brevant
