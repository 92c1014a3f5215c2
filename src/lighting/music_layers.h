// Music layers: named settings sets of the music lighting (foreground pattern and its amplitude,
// background pattern and brightness, capture device), kept per profile, one of them marked as
// the profile's selected layer. What the music tab and the command line do with them.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lighting/music_renderer.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

struct MusicPatternEntry {
    int code;  // pattern number
    int text;  // caption, keyboard dialog section
};
// The patterns offered, in list order.
extern const std::array<MusicPatternEntry, 11> kForegroundMusicPatterns;
extern const std::array<MusicPatternEntry, 12> kBackgroundMusicPatterns;

inline constexpr int kMusicAmplitudeMax = 600;  // slider range 0 to 600
inline constexpr int kMusicAmplitudeDefault = 60;
inline constexpr int kMusicBrightnessDefault = 100;
inline constexpr int kMusicLayerNameText = 150;  // "%s %d" base of a new layer's name

// The amplitude slider and the capture gain it stands for (stored as fore_amplitude).
constexpr int GainOfAmplitude(int amplitude) { return amplitude * 5; }
constexpr int AmplitudeOfGain(int gain) { return gain / 5; }

// The name of a new layer: "%s %d" of the base text and the list's entry count plus 1.
std::u16string NewMusicLayerName(std::u16string_view base, int entries);

// What the visualizer takes from a layer.
MusicSettings MusicSettingsOf(const MusicLayerInfo& layer);

// The profile's layers in list order and the one to select: the marked one, else the first.
struct MusicLayerList {
    std::vector<MusicLayerInfo> layers;
    int selected = 0;  // layer id, 0 when the list is empty
};
Result<MusicLayerList> LoadMusicLayerList(ConfigStore& store, int profile);

// Reads a layer that must exist (kNotFound otherwise).
Result<MusicLayerInfo> ReadExistingMusicLayer(ConfigStore& store, int layer_id);

// A new layer for the profile, named from `base` and the entry count, marked as selected.
Result<MusicLayerInfo> CreateMusicLayer(ConfigStore& store, int profile, std::u16string_view base,
                                        int entries);

// Deletes the selected entry of `list` (layer ids in list order) and marks the layer that becomes
// selected: the entry before it, or the new first entry when the first was deleted. Refused
// (kInvalidArgument) with one entry or fewer or nothing selected. Returns the id now selected.
Result<int> DeleteMusicLayer(ConfigStore& store, int profile, std::span<const int> list,
                             int selected_entry);

// Stores an edited name; an empty one is not stored and the stored name is returned to show
// again. Returns the name the list shows.
Result<std::u16string> RenameMusicLayer(ConfigStore& store, int layer_id,
                                        std::u16string_view name);

enum class MusicSetting { kDevice, kForeground, kAmplitude, kBackground, kBrightness };
// Changes one setting of a layer: read, change the field, write. The amplitude is the slider's
// value (stored as its gain).
Result<MusicLayerInfo> StoreMusicSetting(ConfigStore& store, int layer_id, MusicSetting setting,
                                         int value);

}  // namespace brevant
