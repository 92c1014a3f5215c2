/*
 * Holds one constant table that pairs each known Linux key code with its KEY_* name and
 * virtual-key code, and looks codes up in both directions by a linear scan. The table is sorted by
 * ascending evdev code, with gaps for codes it does not know. Both lookups return 0 for "not
 * found", a value no entry uses as evdev code or as vk.
 */
#include "platform/evdev_keys.h"

#include <array>

namespace brevant {
namespace {

// Entries must stay in ascending evdev order, since EvdevKeyTable promises that order; a new key
// goes in at its place. Letters and digits use their own character codes as vk. One vk appears
// twice: KEY_ENTER (28) and KEY_KPENTER (96) share 0x0D.
constexpr EvdevKey kKeys[] = {
    {1, "KEY_ESC", 0x1B},           {2, "KEY_1", '1'},
    {3, "KEY_2", '2'},              {4, "KEY_3", '3'},
    {5, "KEY_4", '4'},              {6, "KEY_5", '5'},
    {7, "KEY_6", '6'},              {8, "KEY_7", '7'},
    {9, "KEY_8", '8'},              {10, "KEY_9", '9'},
    {11, "KEY_0", '0'},             {12, "KEY_MINUS", 0xBD},
    {13, "KEY_EQUAL", 0xBB},        {14, "KEY_BACKSPACE", 0x08},
    {15, "KEY_TAB", 0x09},          {16, "KEY_Q", 'Q'},
    {17, "KEY_W", 'W'},             {18, "KEY_E", 'E'},
    {19, "KEY_R", 'R'},             {20, "KEY_T", 'T'},
    {21, "KEY_Y", 'Y'},             {22, "KEY_U", 'U'},
    {23, "KEY_I", 'I'},             {24, "KEY_O", 'O'},
    {25, "KEY_P", 'P'},             {26, "KEY_LEFTBRACE", 0xDB},
    {27, "KEY_RIGHTBRACE", 0xDD},   {28, "KEY_ENTER", 0x0D},
    {29, "KEY_LEFTCTRL", 0xA2},     {30, "KEY_A", 'A'},
    {31, "KEY_S", 'S'},             {32, "KEY_D", 'D'},
    {33, "KEY_F", 'F'},             {34, "KEY_G", 'G'},
    {35, "KEY_H", 'H'},             {36, "KEY_J", 'J'},
    {37, "KEY_K", 'K'},             {38, "KEY_L", 'L'},
    {39, "KEY_SEMICOLON", 0xBA},    {40, "KEY_APOSTROPHE", 0xDE},
    {41, "KEY_GRAVE", 0xC0},        {42, "KEY_LEFTSHIFT", 0xA0},
    {43, "KEY_BACKSLASH", 0xDC},    {44, "KEY_Z", 'Z'},
    {45, "KEY_X", 'X'},             {46, "KEY_C", 'C'},
    {47, "KEY_V", 'V'},             {48, "KEY_B", 'B'},
    {49, "KEY_N", 'N'},             {50, "KEY_M", 'M'},
    {51, "KEY_COMMA", 0xBC},        {52, "KEY_DOT", 0xBE},
    {53, "KEY_SLASH", 0xBF},        {54, "KEY_RIGHTSHIFT", 0xA1},
    {55, "KEY_KPASTERISK", 0x6A},   {56, "KEY_LEFTALT", 0xA4},
    {57, "KEY_SPACE", 0x20},        {58, "KEY_CAPSLOCK", 0x14},
    {59, "KEY_F1", 0x70},           {60, "KEY_F2", 0x71},
    {61, "KEY_F3", 0x72},           {62, "KEY_F4", 0x73},
    {63, "KEY_F5", 0x74},           {64, "KEY_F6", 0x75},
    {65, "KEY_F7", 0x76},           {66, "KEY_F8", 0x77},
    {67, "KEY_F9", 0x78},           {68, "KEY_F10", 0x79},
    {69, "KEY_NUMLOCK", 0x90},      {70, "KEY_SCROLLLOCK", 0x91},
    {71, "KEY_KP7", 0x67},          {72, "KEY_KP8", 0x68},
    {73, "KEY_KP9", 0x69},          {74, "KEY_KPMINUS", 0x6D},
    {75, "KEY_KP4", 0x64},          {76, "KEY_KP5", 0x65},
    {77, "KEY_KP6", 0x66},          {78, "KEY_KPPLUS", 0x6B},
    {79, "KEY_KP1", 0x61},          {80, "KEY_KP2", 0x62},
    {81, "KEY_KP3", 0x63},          {82, "KEY_KP0", 0x60},
    {83, "KEY_KPDOT", 0x6E},        {86, "KEY_102ND", 0xE2},
    {87, "KEY_F11", 0x7A},          {88, "KEY_F12", 0x7B},
    {96, "KEY_KPENTER", 0x0D},      {97, "KEY_RIGHTCTRL", 0xA3},
    {98, "KEY_KPSLASH", 0x6F},      {99, "KEY_SYSRQ", 0x2C},
    {100, "KEY_RIGHTALT", 0xA5},    {102, "KEY_HOME", 0x24},
    {103, "KEY_UP", 0x26},          {104, "KEY_PAGEUP", 0x21},
    {105, "KEY_LEFT", 0x25},        {106, "KEY_RIGHT", 0x27},
    {107, "KEY_END", 0x23},         {108, "KEY_DOWN", 0x28},
    {109, "KEY_PAGEDOWN", 0x22},    {110, "KEY_INSERT", 0x2D},
    {111, "KEY_DELETE", 0x2E},      {113, "KEY_MUTE", 0xAD},
    {114, "KEY_VOLUMEDOWN", 0xAE},  {115, "KEY_VOLUMEUP", 0xAF},
    {119, "KEY_PAUSE", 0x13},       {125, "KEY_LEFTMETA", 0x5B},
    {126, "KEY_RIGHTMETA", 0x5C},   {127, "KEY_COMPOSE", 0x5D},
    {128, "KEY_STOP", 0xA9},        {155, "KEY_MAIL", 0xB4},
    {156, "KEY_BOOKMARKS", 0xAB},   {158, "KEY_BACK", 0xA6},
    {159, "KEY_FORWARD", 0xA7},     {163, "KEY_NEXTSONG", 0xB0},
    {164, "KEY_PLAYPAUSE", 0xB3},   {165, "KEY_PREVIOUSSONG", 0xB1},
    {166, "KEY_STOPCD", 0xB2},      {172, "KEY_HOMEPAGE", 0xAC},
    {173, "KEY_REFRESH", 0xA8},     {183, "KEY_F13", 0x7C},
    {184, "KEY_F14", 0x7D},         {185, "KEY_F15", 0x7E},
    {186, "KEY_F16", 0x7F},         {187, "KEY_F17", 0x80},
    {188, "KEY_F18", 0x81},         {189, "KEY_F19", 0x82},
    {190, "KEY_F20", 0x83},         {191, "KEY_F21", 0x84},
    {192, "KEY_F22", 0x85},         {193, "KEY_F23", 0x86},
    {194, "KEY_F24", 0x87},         {217, "KEY_SEARCH", 0xAA},
};

}  // namespace

// The span covers the whole array, with its size taken from the array. The storage is static, so
// the span stays valid for the whole run.
std::span<const EvdevKey> EvdevKeyTable() { return kKeys; }

uint8_t EvdevToVirtualKey(uint16_t evdev) {
    // Evdev codes are unique in the table, so at most one entry matches. Example: 30 (KEY_A) gives
    // 'A'.
    for (const auto& key : kKeys) {
        if (key.evdev == evdev) return key.vk;
    }
    // Codes in the gaps, such as 84, 85 or 112, and any code above 217 give 0.
    return 0;
}

uint16_t VirtualKeyToEvdev(uint8_t vk) {
    // The first match in table order wins. For 0x0D the scan reaches KEY_ENTER at 28 before
    // KEY_KPENTER at 96, so 28 is returned. The left and right modifiers each map back to their
    // own side, for example 0xA0 to 42 and 0xA1 to 54.
    for (const auto& key : kKeys) {
        if (key.vk == vk) return key.evdev;
    }
    // Also 0 for a vk no entry carries, including 0 itself.
    return 0;
}

}  // namespace brevant
