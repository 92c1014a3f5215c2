// The records that the configuration store hands in and out, one per table. Field order follows
// the table's columns; text is the program's UTF-16 text (stored as UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace brevant {

// One preset light mode of a configuration profile (t_light_data). mode is 1 to 20.
struct LightModeRecord {
    int light_id = 0;
    int profile = 0;
    std::u16string name;
    uint8_t mode = 0;
    uint8_t colortype = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    uint8_t byte4 = 0;
    uint8_t byte5 = 0;
    uint8_t byte6 = 0;
    uint8_t byte7 = 0;
    int sel = 0;

    // What the bytes mean.
    uint8_t red() const { return byte2; }
    uint8_t green() const { return byte3; }
    uint8_t blue() const { return byte4; }
    // 0x00BBGGRR.
    uint32_t colour() const {
        return uint32_t(byte2) | uint32_t(byte3) << 8 | uint32_t(byte4) << 16;
    }
    void set_colour(uint32_t bbggrr) {
        byte2 = static_cast<uint8_t>(bbggrr);
        byte3 = static_cast<uint8_t>(bbggrr >> 8);
        byte4 = static_cast<uint8_t>(bbggrr >> 16);
    }
    // The effect plays its own colour cycle instead of the colour.
    bool colourful() const { return colortype == 1; }
    void set_colourful(bool on) { colortype = on ? 1 : 0; }
    // 0 left, 1 right, 2 up, 3 down.
    uint8_t direction() const { return byte5; }
    void set_direction(uint8_t direction) { byte5 = direction; }
    // 0 to 15 (sent as 1 to 16).
    uint8_t brightness() const { return byte6; }
    void set_brightness(uint8_t level) { byte6 = level; }
    uint8_t speed() const { return byte7; }
    void set_speed(uint8_t level) { byte7 = level; }
    bool selected() const { return sel == 1; }

    bool operator==(const LightModeRecord&) const = default;
};

// A macro's head row (t_macro_data).
struct MacroInfo {
    int macro_id = 0;
    std::u16string name;
    int play_times = 0;
    int delay_type = 0;
    int delay_time = 0;

    bool operator==(const MacroInfo&) const = default;
};

// One step of a macro (t_macrorecord).
struct MacroStep {
    int record_id = 0;
    int macro_id = 0;
    int type = 0;
    int record_index = 0;
    int value = 0;
    std::u16string desc;

    bool operator==(const MacroStep&) const = default;
};

// A custom light (t_customlight_data: value1 speed, value2 brightness) or a custom light mode
// (t_customlightmode_data: value1 brightness). The list queries read only id, profile and
// name and leave both values 0.
struct CustomLightInfo {
    int id = 0;
    int profile = 0;
    std::u16string name;
    int value1 = 0;
    int value2 = 0;

    bool operator==(const CustomLightInfo&) const = default;
};

// One key of a custom light or a custom light mode (t_customrgb_data, t_custommodergb_data).
struct CustomRgbRecord {
    int customrgb_id = 0;
    int customlight_id = 0;
    int keycode = 0;
    int rgbvalue = 0;
    int light_mode = 0;
    int colortype = 0;
    int light_type = 0;

    bool operator==(const CustomRgbRecord&) const = default;
};

// A music layer (t_musiclayer_data). backb_right is the background brightness.
struct MusicLayerInfo {
    int layer_id = 0;
    int profile = 0;
    std::u16string name;
    int deviceindex = 0;
    int foremode = 0;
    int fore_amplitude = 0;
    int backmode = 0;
    int backb_right = 0;

    bool operator==(const MusicLayerInfo&) const = default;
};

// The text of a key action (t_key_otherdata): what the key shows, its parameter and its kind.
struct KeyOtherData {
    std::u16string desc;
    std::u16string param;
    int type = 0;

    bool operator==(const KeyOtherData&) const = default;
};

// A key profile (t_keyprofile): type 1 a built-in layout, type 2 a user profile.
struct KeyProfile {
    int profile_id = 0;
    std::u16string name;
    std::u16string app;
    int type = 0;

    bool operator==(const KeyProfile&) const = default;
};

inline constexpr int kKeyProfileLayout = 1;
inline constexpr int kKeyProfileUser = 2;

// What one key of one key profile and layer does (t_key_data).
struct KeyAssignment {
    int key_id = 0;
    int profile = 0;
    int keyvalue = 0;
    int fnlayer = 0;
    int layoutkeyvalue = 0;
    std::u16string layoutkeydesc;
    int macrotype = 0;
    int macrovalue = 0;
    int macro2value = 0;
    int macro3value = 0;
    std::u16string macrodesc;

    bool operator==(const KeyAssignment&) const = default;
};

}  // namespace brevant
