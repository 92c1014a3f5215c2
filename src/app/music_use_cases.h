// What the keyboard window does with the music lighting, for every front end alike: the
// profile's music layers (each change stored, nothing queued: the music is streamed while its tab
// is shown), and the stream of the visualizer's pictures to the keyboard.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyboard_state.h"
#include "lighting/music_frames.h"
#include "lighting/music_layers.h"
#include "platform/result.h"
#include "protocol/colour_frame.h"
#include "protocol/light_index.h"
#include "store/config_records.h"

namespace brevant {

// ---- music layers ----

// Every layer of the profile as stored (a failure without a store).
Result<std::vector<MusicLayerInfo>> ReadMusicLayers(const KeyboardState& state);
// The layers in list order and the one to select.
Result<MusicLayerList> ReadMusicLayerList(const KeyboardState& state);
// A layer that must exist (kNotFound otherwise).
Result<MusicLayerInfo> ReadMusicLayer(const KeyboardState& state, int layer_id);
// A new layer named from `base` and the list's entry count, made the selected one.
Result<MusicLayerInfo> AddMusicLayer(KeyboardState& state, std::u16string_view base, int entries);
// Deletes the selected entry of `list` (layer ids in list order); refused with one entry or
// fewer or none selected. Returns the layer now selected.
Result<int> RemoveMusicLayer(KeyboardState& state, std::span<const int> list, int selected_entry);
// Stores an edited name (an empty one is not stored); returns the name to show.
Result<std::u16string> NameMusicLayer(KeyboardState& state, int layer_id,
                                      std::u16string_view name);
// One setting of a layer (the amplitude as the slider shows it).
Result<MusicLayerInfo> StoreMusicLayerSetting(KeyboardState& state, int layer_id,
                                              MusicSetting setting, int value);

// ---- the stream ----

// The worker's stream of music frames: the frame's keys and light indices follow the layout
// (made again only when a layout was loaded again), and the frame buffer is kept between frames.
class MusicFrameStream {
  public:
    // Samples the picture into colours() and, unless it is dark, sends it as one colour frame.
    Result<MusicFrameOutcome> Send(const KeyboardState& state, const MusicPicture& picture);
    // The keys' colours sampled from the last picture, in grid order.
    const std::vector<MusicKeyColour>& colours() const { return colours_; }

  private:
    std::shared_ptr<const KeyboardLayout> layout_;  // the layout keys_ and map_ come from
    std::vector<FrameKey> keys_;
    LightIndexMap map_;
    ColourFrame frame_{};
    std::vector<MusicKeyColour> colours_;
};

}  // namespace brevant
