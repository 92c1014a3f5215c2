// A custom light mode as the keyboard stores it: the per-key colour map (entry i at bytes 4i to
// 4i + 3 for light index i), its write, and the switch that makes the keyboard show it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/result.h"
#include "protocol/light_mode.h"
#include "protocol/report_frame.h"
#include "protocol/send_sequence.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;
class LightIndexMap;

inline constexpr size_t kKeyColourImageBytes = 780;
inline constexpr int kKeyColourImageEntries = 195;  // light indices 0 to 194 fit the buffer
inline constexpr size_t kKeyColourImageSentBytes = 576;
inline constexpr size_t kKeyColourImageChunks = 9;
// The count of the chunked SendReport: nine chunks (floor(640 / 64) - 1).
inline constexpr size_t kKeyColourImageRunCount = 640;
using KeyColourImage = std::array<uint8_t, kKeyColourImageBytes>;

// Configuration key of the current custom light mode (decimal text of its id).
inline constexpr std::u16string_view kCurrentCustomLightModeKey = u"cur_customlightmode";

// The image of a mode's key entries: for each entry whose code the map lists with a light index
// i from 1 to 194, bytes 4i to 4i + 3 = i, red, green, blue of its rgbvalue (0x00BBGGRR). A
// later entry for the same index replaces an earlier one; a key without a light index (index 0)
// has no LED and is not written. AA 55 at bytes 574 and 575, over whatever an entry left there.
KeyColourImage BuildKeyColourImage(std::span<const CustomRgbRecord> entries,
                                   const LightIndexMap& map);

// The current mode id of a profile: the stored decimal text, 0 when absent or not a number. A
// failed read is an error.
Result<int> CurrentCustomLightMode(ConfigStore& store, int profile);
// Makes mode `id` the profile's current custom light mode; the mode must exist (kNotFound).
Status MakeCurrentCustomLightMode(ConfigStore& store, int profile, int id);

// Begin (0x18), light-mode colour table (0x23, nine packets), the image's first 576 bytes as
// nine chunks of a chunked SendReport (the pause after each), end of data (0x02), finish (0xF0);
// then the switch to the map: the light-mode record write with the 0x80 record made from the
// profile's effect-20 row. The switch is sent only when the table went through. A mode without
// key entries (a deleted one) sends an all-black map; with no painting at all (id 0, or the
// profile has none) nothing is sent. Everything is read from the store before the first
// report; a failed read sends nothing.
struct CustomLightModeUpload {
    bool painting = false;  // there was a painting to send
    size_t entries = 0;     // key entries the mode has in the store
    SequenceResult result;  // the colour table write and the switch to the map
};
Result<CustomLightModeUpload> UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                    int profile, int mode_id,
                                                    const LightIndexMap& map);
// The profile's current mode.
Result<CustomLightModeUpload> UploadCustomLightMode(const DeviceTarget& target, ConfigStore& store,
                                                    int profile, const LightIndexMap& map);

}  // namespace brevant
