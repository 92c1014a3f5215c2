/*
 * Samples the music picture at fixed grid points into key colours and sends them as custom light
 * colour frames. SampleMusicKeys fills the colour list, ApplyMusicColours copies it into the frame
 * keys that MusicFrameKeys builds once, and SendMusicFrame skips the send when the picture is
 * dark. StreamMusic keeps the colour list, frame keys, map and frame across cycles, so keys keep
 * their last colour.
 */
#include "lighting/music_frames.h"

#include "files/keyboard_layout.h"
#include "lighting/custom_light.h"
#include "lighting/custom_light_stream.h"
#include "lighting/music_renderer.h"
#include "platform/clock.h"
#include "protocol/light_index.h"

namespace brevant {

// clang-format off
const std::array<std::array<int16_t, kMusicGridColumns>, kMusicGridRows> kMusicKeyGrid = {{
    {0, 41, 0, 58, 59, 60, 61, 0, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 209, 210, 211, 212},
    {0, 53, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 0, 42, 73, 74, 75, 83, 84, 85, 86},
    {0, 43, 20, 26, 8, 21, 23, 28, 24, 12, 18, 19, 47, 48, 0, 40, 76, 77, 78, 95, 96, 97, 87},
    {0, 57, 4, 22, 7, 9, 10, 11, 13, 14, 15, 51, 52, 50, 49, 0, 0, 0, 0, 92, 93, 94, 0},
    {0, 225, 100, 29, 27, 6, 25, 5, 17, 16, 54, 55, 56, 229, 0, 0, 0, 82, 0, 89, 90, 91, 88},
    {0, 224, 227, 226, 0, 0, 44, 0, 0, 0, 0, 230, 175, 101, 0, 228, 80, 81, 79, 98, 0, 99, 0},
}};
// clang-format on

bool SampleMusicKeys(const MusicPicture& picture, std::vector<MusicKeyColour>& out) {
    out.clear();
    bool lit = false;
    for (int r = 0; r < kMusicGridRows; ++r) {
        for (int k = 0; k < kMusicGridColumns; ++k) {
            const int code = kMusicKeyGrid[r][k];
            if (code == 0) continue;
            // Column comes before row: grid row 2, column 3 reads PixelAt(picture, 33, 27).
            const uint32_t colour = PixelAt(picture, MusicGridColumn(k), MusicGridRow(r));
            // Colours 0 and 1 both count as dark, but every key's colour is still recorded.
            lit = lit || colour > 1;
            out.push_back({code, colour});
        }
    }
    return lit;
}

std::vector<FrameKey> MusicFrameKeys(const KeyboardLayout& layout) {
    std::vector<FrameKey> keys;
    keys.reserve(layout.keys.size());
    for (const LayoutKey& key : layout.keys) {
        // Every key starts black and static at level 255; nothing in this file changes the level
        // afterwards.
        keys.push_back({key.code, 0, static_cast<int32_t>(KeyEffect::kStatic), 255});
    }
    return keys;
}

void ApplyMusicColours(std::span<const MusicKeyColour> colours, std::span<FrameKey> keys) {
    for (const MusicKeyColour& colour : colours) {
        for (FrameKey& key : keys) {
            // There is no break: every key with that code takes the colour, and a code sampled
            // twice keeps its later sample.
            if (key.code == colour.code) key.colour = colour.colour;
        }
    }
}

Result<MusicFrameOutcome> SendMusicFrame(const DeviceTarget& target, const MusicPicture& picture,
                                         std::vector<MusicKeyColour>& colours,
                                         std::vector<FrameKey>& keys, const LightIndexMap& map,
                                         ColourFrame& frame) {
    const bool lit = SampleMusicKeys(picture, colours);
    // Colours are copied before the dark check, so a dark picture still updates the keys that the
    // next lit frame sends.
    ApplyMusicColours(colours, keys);
    if (!lit) return MusicFrameOutcome::kDark;
    const SequenceResult sent = SendCustomLightFrame(target, keys, map, frame);
    if (!sent.ok()) return Result<MusicFrameOutcome>::Fail(sent.status());
    return MusicFrameOutcome::kSent;
}

Result<MusicStreamReport> StreamMusic(const DeviceTarget& target, MusicRenderer& renderer,
                                      const KeyboardLayout& layout, int64_t duration_ms) {
    Clock& clock = ClockOr(target.clock);
    const LightIndexMap map = LightIndexMap::FromLayout(layout);
    std::vector<MusicKeyColour> colours;
    std::vector<FrameKey> keys = MusicFrameKeys(layout);
    ColourFrame frame{};
    MusicStreamReport report;
    // The deadline is fixed, so each cycle's send time and its 30 ms sleep both count against it.
    const int64_t end = clock.NowMs() + duration_ms;
    while (clock.NowMs() < end) {
        ++report.cycles;
        auto sent = SendMusicFrame(target, renderer.ReadyPicture(), colours, keys, map, frame);
        if (!sent) {
            ++report.failed;
            report.last_error = sent.reason();
        } else if (*sent == MusicFrameOutcome::kSent) {
            ++report.sent;
        } else {
            ++report.dark;
        }
        clock.SleepMs(kWorkerCycleMs);
    }
    // Only a run with failures and no whole frame is an error. An all-dark run succeeds with sent
    // 0, and last_error keeps only the newest failure.
    if (report.failed > 0 && report.sent == 0) {
        return Result<MusicStreamReport>::Fail(Status::Fail(
            ErrorCode::kRefused, "no music frame reached the keyboard whole: " + report.last_error));
    }
    return report;
}

}  // namespace brevant
