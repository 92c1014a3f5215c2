// From the music visualizer's picture to the keyboard: the picture is sampled at one point per
// key (a grid of 6 rows by 23 columns over the picture), and the keys' colours are streamed as
// the same colour frame an animated custom light uses. An all-dark picture sends nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lighting/music_picture.h"
#include "platform/result.h"
#include "protocol/colour_frame.h"

namespace brevant {

struct KeyboardLayout;

inline constexpr int kMusicGridRows = 6;
inline constexpr int kMusicGridColumns = 23;
// Key code at each sampling point, 0 where no key sits.
extern const std::array<std::array<int16_t, kMusicGridColumns>, kMusicGridRows> kMusicKeyGrid;
// The picture row of grid row r (7 + 10 r) and column of grid column k (11 k).
constexpr int MusicGridRow(int r) { return 7 + 10 * r; }
constexpr int MusicGridColumn(int k) { return 11 * k; }

struct MusicKeyColour {
    int32_t code = 0;
    uint32_t colour = 0;  // 0x00BBGGRR
    bool operator==(const MusicKeyColour&) const = default;
};

// The picture's colour at every grid point that holds a key, in grid order (row by row).
// Returns whether any of them is above 1: only then is a frame worth sending.
bool SampleMusicKeys(const MusicPicture& picture, std::vector<MusicKeyColour>& out);

// The keys of a music frame, in the keyboard's key order, each showing its colour as it is.
std::vector<FrameKey> MusicFrameKeys(const KeyboardLayout& layout);
// Gives each frame key its sampled colour (keys off the grid keep theirs).
void ApplyMusicColours(std::span<const MusicKeyColour> colours, std::span<FrameKey> keys);

enum class MusicFrameOutcome {
    kDark,  // nothing lit: nothing sent
    kSent,
};

// One music frame: samples the picture into `keys`, and unless it is dark sends the colour
// stream command, the frame's eight chunks and end of data. A refused or cut frame is an error
// naming the step.
Result<MusicFrameOutcome> SendMusicFrame(const DeviceTarget& target, const MusicPicture& picture,
                                         std::vector<MusicKeyColour>& colours,
                                         std::vector<FrameKey>& keys, const LightIndexMap& map,
                                         ColourFrame& frame);

}  // namespace brevant

namespace brevant {

class MusicRenderer;

struct MusicStreamReport {
    int cycles = 0;  // worker cycles run
    int sent = 0;    // frames the keyboard took whole
    int dark = 0;    // cycles whose picture was dark: nothing sent
    int failed = 0;  // frames refused or cut
    std::string last_error;
};

// Streams the renderer's newest picture to the keyboard once every worker cycle for duration_ms
// on the target's clock, as the music tab does while shown. The renderer must be running and
// shown. An error when frames were tried and none got through.
Result<MusicStreamReport> StreamMusic(const DeviceTarget& target, MusicRenderer& renderer,
                                      const KeyboardLayout& layout, int64_t duration_ms);

}  // namespace brevant
