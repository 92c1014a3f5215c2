// Every interface text number the program looks up, per language-file section. The language
// files in data/language carry exactly these numbers; a test keeps the two in step.
#pragma once

#include <array>
#include <string_view>

namespace brevant {

inline constexpr std::string_view kMainDialogSection = "MAIN.DIALOG";
inline constexpr std::string_view kKeyboardDialogSection = "KB.DIALOG";
inline constexpr std::string_view kSystemSection = "SYS";

// Main window, its settings dialog and the update messages.
inline constexpr std::array<int, 24> kMainDialogTextNumbers = {
    1, 2, 3, 5, 7, 8, 9, 10, 11, 50, 51, 52, 53, 54, 55, 56, 60, 61,
    100, 101, 102, 103, 110, 111,
};

// Keyboard window, its tabs and dialogs. Preset effect n (1 to 19) is text 199 + n, "off" is 219.
inline constexpr std::array<int, 269> kKeyboardDialogTextNumbers = {
    2,   3,   4,   20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  50,  51,
    52,  53,  54,  55,  56,  57,  58,  59,  60,  80,  81,  82,  83,  95,  96,  98,  99,  100, 101,
    102, 103, 104, 105, 120, 121, 122, 124, 125, 126, 127, 128, 129, 130, 131, 150, 151, 152, 153,
    155, 160, 161, 162, 163, 164, 170, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183,
    184, 185, 186, 187, 188, 189, 190, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 260, 261, 262, 263, 269, 270,
    271, 272, 273, 284, 285, 286, 289, 290, 300, 301, 302, 303, 304, 320, 321, 360, 500, 501, 502,
    503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 517, 518, 519, 520, 521, 522, 523, 524, 525,
    526, 527, 531, 540, 541, 560, 561, 562, 570, 571, 572, 573, 574, 575, 576, 577, 578, 579, 580,
    581, 582, 583, 584, 585, 586, 587, 620, 621, 622, 623, 625, 660, 661, 662, 663, 665, 667, 670,
    671, 672, 673, 674, 675, 677, 679, 685, 686, 687, 688,
    // The keyboard window's settings and key tabs.
    700, 701, 702, 703, 704, 705, 706, 707, 708, 709, 710, 711, 712, 713, 714, 715, 716, 717,
    718, 719, 720, 721, 722, 723, 724, 725, 726, 727, 728,
    // The key assignment dialog: the Wayland typing notice, the program chooser's filters, the
    // boxes' hints.
    740, 741, 742, 743, 744, 745, 746, 747, 748, 749,
    // What assistive technology names the keyboard picture, the colour chooser and the side bar.
    750, 751, 752, 753, 754, 755,
    // The Windows key's blocking box, the empty macro list, the built-in layouts' note.
    756, 757, 758,
    // The music tab's first sound device, in the interface language.
    759,
    // The title of the macro import's file dialog, the saved notice.
    760, 761,
    770, 771, 772, 773, 774,
    // Key profiles for applications: the profile menu's entries and the application chooser.
    780, 781, 782, 783, 784, 785, 786, 787, 788, 789, 790,
    // Who lights the keyboard, on the status line.
    791,
};

// Message box buttons: OK, Yes, No.
inline constexpr std::array<int, 3> kSystemTextNumbers = {
    1,
    2,
    3,
};

inline constexpr int kPresetEffectTextBase = 199;  // + effect number 1..19
// The text number of a preset effect's name (1 to 19), 0 for another number.
constexpr int PresetEffectTextNumber(int effect) {
    return effect >= 1 && effect <= 19 ? kPresetEffectTextBase + effect : 0;
}
inline constexpr int kLightsOffText = 219;
inline constexpr int kDefaultSchemeNameText = 150;  // default profile, light and layer name
inline constexpr int kDefaultMacroNameText = 531;

}  // namespace brevant
