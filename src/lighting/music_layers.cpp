/*
 * Reads and edits the profile's music layers in the config store. Loading picks the selected
 * layer, and creating, deleting and renaming write through, then report the new layer, selection
 * or name. StoreMusicSetting rewrites a whole layer after changing one setting. Any failed read or
 * write returns its status as the result.
 */
#include "lighting/music_layers.h"

#include <algorithm>

#include "platform/utf.h"
#include "store/config_store.h"

namespace brevant {

const std::array<MusicPatternEntry, 11> kForegroundMusicPatterns = {{
    {9, 679}, {13, 685}, {14, 686}, {17, 687}, {19, 688}, {1, 671},
    {2, 672}, {3, 673}, {4, 674}, {7, 677}, {5, 675},
}};

// Every foreground entry appears here too, in another order, plus the one whose first value is 0.
const std::array<MusicPatternEntry, 12> kBackgroundMusicPatterns = {{
    {0, 670}, {1, 671}, {2, 672}, {3, 673}, {4, 674}, {7, 677},
    {5, 675}, {9, 679}, {13, 685}, {14, 686}, {17, 687}, {19, 688},
}};

// Example: base "Layer" with 2 entries gives "Layer 3".
std::u16string NewMusicLayerName(std::u16string_view base, int entries) {
    std::u16string name(base);
    name += u' ';
    name += Utf8ToUtf16(std::to_string(entries + 1));
    return name;
}

MusicSettings MusicSettingsOf(const MusicLayerInfo& layer) {
    MusicSettings s;
    s.device = layer.deviceindex;
    // The layer stores gain, not the slider's amplitude; StoreMusicSetting converts one to the
    // other with GainOfAmplitude.
    s.gain = layer.fore_amplitude;
    s.foreground = layer.foremode;
    s.background = layer.backmode;
    s.brightness = layer.backb_right;
    return s;
}

Result<MusicLayerList> LoadMusicLayerList(ConfigStore& store, int profile) {
    auto layers = store.ReadMusicLayers(profile);
    if (!layers) return Result<MusicLayerList>::Fail(layers.status());
    auto selected = store.ReadSelectedMusicLayer(profile);
    if (!selected) return Result<MusicLayerList>::Fail(selected.status());
    MusicLayerList list;
    list.layers = std::move(*layers);
    const bool marked = std::any_of(list.layers.begin(), list.layers.end(),
                                    [&](const MusicLayerInfo& l) { return l.layer_id == *selected; });
    // A stored selection missing from the list falls back to the first layer, and an empty list
    // gives 0.
    list.selected = marked ? *selected : (list.layers.empty() ? 0 : list.layers.front().layer_id);
    return list;
}

Result<MusicLayerInfo> ReadExistingMusicLayer(ConfigStore& store, int layer_id) {
    auto layer = store.ReadMusicLayer(layer_id);
    if (!layer) return Result<MusicLayerInfo>::Fail(layer.status());
    // The outer result reports a failed read; the inner optional reports an absent row, which
    // becomes kNotFound.
    if (!layer->has_value()) {
        return Result<MusicLayerInfo>::Fail(Status::Fail(
            ErrorCode::kNotFound, "music layer " + std::to_string(layer_id) + " does not exist"));
    }
    return std::move(**layer);
}

Result<MusicLayerInfo> CreateMusicLayer(ConfigStore& store, int profile, std::u16string_view base,
                                        int entries) {
    auto id = store.WriteNewMusicLayer(profile, NewMusicLayerName(base, entries));
    if (!id) return Result<MusicLayerInfo>::Fail(id.status());
    // If this fails, the error is returned after the new layer has already been written.
    if (Status marked = store.WriteSelectedMusicLayer(profile, *id); !marked) {
        return Result<MusicLayerInfo>::Fail(marked);
    }
    // The layer is read back from the store rather than built here, so the result holds what the
    // store wrote.
    return ReadExistingMusicLayer(store, *id);
}

Result<int> DeleteMusicLayer(ConfigStore& store, int profile, std::span<const int> list,
                             int selected_entry) {
    // list holds layer ids in listed order, and selected_entry indexes it. At least two entries
    // are needed so that another layer can become selected.
    if (list.size() <= 1 || selected_entry < 0 || selected_entry >= static_cast<int>(list.size())) {
        return Result<int>::Fail(Status::Fail(
            ErrorCode::kInvalidArgument, list.size() <= 1 ? "the last music layer cannot be deleted"
                                                  : "no music layer is selected"));
    }
    if (Status deleted = store.WriteMusicLayerDeleted(list[selected_entry]); !deleted) {
        return Result<int>::Fail(deleted);
    }
    // Example: with ids {4, 7, 9}, deleting entry 2 (id 9) selects 7, and deleting entry 0 (id 4)
    // also selects 7, the second entry.
    const int next = selected_entry > 0 ? list[selected_entry - 1] : list[1];
    if (Status marked = store.WriteSelectedMusicLayer(profile, next); !marked) {
        return Result<int>::Fail(marked);
    }
    return next;
}

Result<std::u16string> RenameMusicLayer(ConfigStore& store, int layer_id,
                                        std::u16string_view name) {
    // An empty name is not written; the stored name is returned instead.
    if (name.empty()) {
        auto stored = ReadExistingMusicLayer(store, layer_id);
        if (!stored) return Result<std::u16string>::Fail(stored.status());
        return stored->name;
    }
    if (Status renamed = store.WriteMusicLayerName(layer_id, name); !renamed) {
        return Result<std::u16string>::Fail(renamed);
    }
    return std::u16string(name);
}

Result<MusicLayerInfo> StoreMusicSetting(ConfigStore& store, int layer_id, MusicSetting setting,
                                         int value) {
    auto layer = ReadExistingMusicLayer(store, layer_id);
    if (!layer) return layer;
    switch (setting) {
        case MusicSetting::kDevice: layer->deviceindex = value; break;
        case MusicSetting::kForeground: layer->foremode = value; break;
        // The amplitude passes through GainOfAmplitude before it is stored; other settings are
        // stored as given.
        case MusicSetting::kAmplitude: layer->fore_amplitude = GainOfAmplitude(value); break;
        case MusicSetting::kBackground: layer->backmode = value; break;
        case MusicSetting::kBrightness: layer->backb_right = value; break;
    }
    // The whole record read above is written back, so the other settings keep their stored values.
    if (Status stored = store.WriteMusicLayerSettings(*layer); !stored) {
        return Result<MusicLayerInfo>::Fail(stored);
    }
    return layer;
}

}  // namespace brevant
