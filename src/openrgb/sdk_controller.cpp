/*
 * Turns a keyboard's layout and stored effects into the lighting SDK's controller record. Preset
 * modes get their flags from what each effect offers, with stored values clamped and repaired.
 * Keys become LEDs, named from their HID usage. BuildSdkMatrix turns the keys' rectangles into
 * rows and columns for the single matrix zone. BuildSdkKeyboard puts these together: Direct first,
 * then the 19 presets, the lit keys, and every colour black.
 */
#include "openrgb/sdk_controller.h"

#include <algorithm>
#include <limits>

#include "platform/utf.h"
#include "protocol/light_mode.h"

namespace brevant {
namespace {

// The zone's matrix map travels with a 16-bit length: height, width, then 4 bytes a cell.
constexpr uint64_t kMaxMatrixCells = (0xFFFFu - 8u) / 4u;

// Indexed by effect number minus one, so the order must follow the keyboard's effect numbers 1 to
// 19.
constexpr const char* kPresetNames[kSdkPresetCount] = {
    "Static",    "Reactive", "Ripple",    "Starlight", "Raindrop", "Spectrum cycle", "Breathing",
    "Neon",      "Flicker",  "Waterfall", "Wave",      "Sparkle",  "Crosshair",      "Aurora",
    "Fireworks", "Marquee",  "Heartbeat", "Snake",     "Pulse"};

// Pairs a HID keyboard usage with its name; SdkKeyName searches these pairs in order.
struct UsageName {
    int32_t usage;
    const char* name;
};

// Keyboard-page usages that are not a letter, a digit or a function key.
constexpr UsageName kUsageNames[] = {
    {0x28, "Enter"},
    {0x29, "Escape"},
    {0x2A, "Backspace"},
    {0x2B, "Tab"},
    {0x2C, "Space"},
    {0x2D, "-"},
    {0x2E, "="},
    {0x2F, "["},
    {0x30, "]"},
    {0x31, "\\ (ANSI)"},
    {0x32, "#"},
    {0x33, ";"},
    {0x34, "'"},
    {0x35, "`"},
    {0x36, ","},
    {0x37, "."},
    {0x38, "/"},
    {0x39, "Caps Lock"},
    {0x46, "Print Screen"},
    {0x47, "Scroll Lock"},
    {0x48, "Pause/Break"},
    {0x49, "Insert"},
    {0x4A, "Home"},
    {0x4B, "Page Up"},
    {0x4C, "Delete"},
    {0x4D, "End"},
    {0x4E, "Page Down"},
    {0x4F, "Right Arrow"},
    {0x50, "Left Arrow"},
    {0x51, "Down Arrow"},
    {0x52, "Up Arrow"},
    {0x53, "Num Lock"},
    {0x54, "Number Pad /"},
    {0x55, "Number Pad *"},
    {0x56, "Number Pad -"},
    {0x57, "Number Pad +"},
    {0x58, "Number Pad Enter"},
    {0x62, "Number Pad 0"},
    {0x63, "Number Pad ."},
    {0x64, "\\ (ISO)"},
    {0x65, "Menu"},
    {0xE0, "Left Control"},
    {0xE1, "Left Shift"},
    {0xE2, "Left Alt"},
    {0xE3, "Left Windows"},
    {0xE4, "Right Control"},
    {0xE5, "Right Shift"},
    {0xE6, "Right Alt"},
    {0xE7, "Right Windows"},
};

// Keeps stored levels inside the protocol range. For example, -3 becomes 0, and anything above
// kMaxLightLevel becomes kMaxLightLevel.
uint32_t Level(int level) {
    return static_cast<uint32_t>(std::clamp(level, 0, kMaxLightLevel));
}

// Per-LED colours only, with no speed, brightness or direction flags. Its value is
// kSdkDirectModeValue rather than an effect number.
SdkMode DirectMode() {
    SdkMode mode;
    mode.name = "Direct";
    mode.value = kSdkDirectModeValue;
    mode.flags = kSdkModeHasPerLedColour;
    mode.colour_mode = kSdkColourModePerLed;
    return mode;
}

// Expects effect to be 1 to kSdkPresetCount. A setting the effect does not offer keeps no flag,
// and its fields stay zero.
SdkMode PresetMode(int effect, const SdkPresetState& state) {
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    SdkMode mode;
    mode.name = kPresetNames[effect - 1];
    mode.value = effect;
    mode.flags = kSdkModeManualSave;
    if (offers.speed) {
        mode.flags |= kSdkModeHasSpeed;
        mode.speed_max = kMaxLightLevel;
        mode.speed = Level(state.speed);
    }
    if (offers.brightness) {
        mode.flags |= kSdkModeHasBrightness;
        mode.brightness_max = kMaxLightLevel;
        mode.brightness = Level(state.brightness);
    }
    // The keyboard's direction numbers serve as bit positions in direction_mask.
    const uint8_t lr = (1u << kDirectionLeft) | (1u << kDirectionRight);
    const uint8_t ud = (1u << kDirectionUp) | (1u << kDirectionDown);
    if (offers.direction_mask & lr) mode.flags |= kSdkModeHasDirectionLR;
    if (offers.direction_mask & ud) mode.flags |= kSdkModeHasDirectionUD;
    if (offers.direction_mask != 0) {
        // A stored direction the effect does not take reads as the first one it does.
        int direction = state.direction;
        // For example, with a mask offering only up and down and a stored direction of 0 (left),
        // the scan moves past left and right and settles on up (2).
        if (direction < 0 || direction > kDirectionDown ||
            (offers.direction_mask & (1u << direction)) == 0) {
            direction = kDirectionLeft;
            while ((offers.direction_mask & (1u << direction)) == 0) ++direction;
        }
        mode.direction = static_cast<uint32_t>(direction);
    }
    if (offers.colour) {
        // Both colour flags are set together. colourful picks random colours, otherwise the one
        // stored colour is used.
        mode.flags |= kSdkModeHasModeSpecificColour | kSdkModeHasRandomColour;
        mode.colours_min = 1;
        mode.colours_max = 1;
        mode.colour_mode = state.colourful ? kSdkColourModeRandom : kSdkColourModeSpecific;
        // Drops the top byte so the value stays 0x00BBGGRR.
        mode.colours = {state.colour & 0xFFFFFFu};
    }
    return mode;
}

}  // namespace

const char* SdkPresetEffectName(int effect) {
    // Numbers out of range return an empty name instead of reading past the table.
    if (effect < 1 || effect > kSdkPresetCount) return "";
    return kPresetNames[effect - 1];
}

std::string SdkKeyName(int32_t usage) {
    std::string name;
    // Letters follow usage order, so 0x04 gives A and 0x1D gives Z. Digits run 1 to 9 from 0x1E,
    // and 0 comes last at 0x27.
    if (usage >= 0x04 && usage <= 0x1D) {
        name = std::string(1, static_cast<char>('A' + (usage - 0x04)));
    } else if (usage >= 0x1E && usage <= 0x26) {
        name = std::string(1, static_cast<char>('1' + (usage - 0x1E)));
    } else if (usage == 0x27) {
        name = "0";
    } else if (usage >= 0x3A && usage <= 0x45) {
        // 0x3A to 0x45 are F1 to F12. 0x68 to 0x73 continue at F13, so 0x73 gives F24.
        name = "F" + std::to_string(usage - 0x3A + 1);
    } else if (usage >= 0x68 && usage <= 0x73) {
        name = "F" + std::to_string(usage - 0x68 + 13);
    } else if (usage >= 0x59 && usage <= 0x61) {
        // 0x59 gives Number Pad 1 and 0x61 gives Number Pad 9. Number Pad 0 and the point come
        // from the table.
        name = "Number Pad " + std::to_string(usage - 0x59 + 1);
    } else {
        // When no table entry matches, the name stays empty.
        for (const UsageName& entry : kUsageNames) {
            if (entry.usage == usage) name = entry.name;
        }
    }
    // Only names that were found get the "Key: " prefix.
    return name.empty() ? name : "Key: " + name;
}

Result<SdkMatrix> BuildSdkMatrix(std::span<const KeyRect> rects) {
    using R = Result<SdkMatrix>;
    // An empty span fails before the minimums below would be left at their initial values.
    if (rects.empty()) return R::Fail(ErrorCode::kInvalidArgument, "no key to place");
    // Widths and heights of at least one unit, so that a degenerate rectangle still has a place.
    auto width = [](const KeyRect& r) { return std::max<int64_t>(1, int64_t(r.right) - r.left); };
    auto height = [](const KeyRect& r) { return std::max<int64_t>(1, int64_t(r.bottom) - r.top); };

    int64_t min_height = std::numeric_limits<int64_t>::max();
    int64_t min_width = std::numeric_limits<int64_t>::max();
    int64_t min_left = std::numeric_limits<int64_t>::max();
    for (const KeyRect& r : rects) {
        min_height = std::min(min_height, height(r));
        min_width = std::min(min_width, width(r));
        min_left = std::min<int64_t>(min_left, r.left);
    }

    // Rows: the distinct tops, joined while closer than half the lowest key's height.
    std::vector<int64_t> tops;
    for (const KeyRect& r : rects) tops.push_back(r.top);
    std::sort(tops.begin(), tops.end());
    std::vector<int64_t> row_starts;
    for (int64_t top : tops) {
        // Each top is compared with the current row's start, not with the previous top. For
        // example, with a lowest key height of 10 the threshold is 5, so tops 0, 3, 6 and 20 give
        // rows starting at 0 (3 joins it), 6 and 20.
        if (row_starts.empty() || top - row_starts.back() >= (min_height + 1) / 2) {
            row_starts.push_back(top);
        }
    }
    auto row_of = [&](const KeyRect& r) {
        // upper_bound finds the first start above the key's top, and the row is the one before it.
        // Every top is at least the first start, so the subtraction never goes below zero.
        const auto it = std::upper_bound(row_starts.begin(), row_starts.end(), int64_t(r.top));
        return static_cast<size_t>(it - row_starts.begin()) - 1;
    };

    // The pitch: the smallest step between the left edges of keys in one row.
    std::vector<std::vector<int64_t>> lefts(row_starts.size());
    for (const KeyRect& r : rects) lefts[row_of(r)].push_back(r.left);
    int64_t pitch = std::numeric_limits<int64_t>::max();
    for (auto& row : lefts) {
        std::sort(row.begin(), row.end());
        for (size_t i = 1; i < row.size(); ++i) {
            // Equal left edges are skipped, so the pitch stays positive for the division at the
            // column step.
            if (row[i] > row[i - 1]) pitch = std::min(pitch, row[i] - row[i - 1]);
        }
    }
    // With no two distinct lefts in any row, the pitch falls back to the narrowest width. A
    // smaller step is also raised to that width.
    pitch = std::max(pitch == std::numeric_limits<int64_t>::max() ? min_width : pitch, min_width);

    // Keys in each row from left to right, so that a pushed key stays right of its neighbours.
    std::vector<size_t> order(rects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by left edge alone puts each row in left-to-right order. The stable sort places keys
    // with equal lefts in their rectangle order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rects[a].left < rects[b].left; });
    // Columns grow from left to right in a row, so a taken cell is always the row's last one:
    // a key goes to its own column or just right of the key placed before it.
    struct Placed {
        uint64_t row;
        uint64_t column;
        uint32_t index;
    };
    const uint64_t rows = row_starts.size();
    std::vector<uint64_t> next_free(rows, 0);
    std::vector<Placed> placed;
    uint64_t columns = 0;
    for (size_t index : order) {
        const KeyRect& r = rects[index];
        const uint64_t row = row_of(r);
        // A key pushed right by a taken cell moves its row's next free cell along. For example,
        // with a pitch of 10 and lefts 0, 5 and 12 in one row, the columns are 0, max(0, 1) = 1
        // and max(1, 2) = 2.
        const uint64_t column = std::max(uint64_t((r.left - min_left) / pitch), next_free[row]);
        next_free[row] = column + 1;
        placed.push_back({row, column, static_cast<uint32_t>(index)});
        columns = std::max(columns, column + 1);
    }
    // Both counts are at least 1 here, since there is at least one rectangle.
    if (rows * columns > kMaxMatrixCells) {
        return R::Fail(ErrorCode::kInvalidArgument,
                       "the layout's keys spread over " + std::to_string(rows) + " rows and " +
                           std::to_string(columns) + " columns, more than a matrix map holds");
    }

    SdkMatrix matrix;
    matrix.height = static_cast<uint32_t>(rows);
    matrix.width = static_cast<uint32_t>(columns);
    // Cells start empty. Each placed key then writes its rectangle index, which BuildSdkKeyboard
    // keeps equal to its LED index.
    matrix.map.assign(rows * columns, kSdkNoLed);
    for (const Placed& p : placed) matrix.map[p.row * columns + p.column] = p.index;
    return matrix;
}

Result<SdkController> BuildSdkKeyboard(const KeyboardLayout& layout,
                                       const SdkKeyboardIdentity& identity,
                                       std::span<const SdkPresetState> presets) {
    using R = Result<SdkController>;
    // Each preset mode needs its own stored state, so the count must match exactly.
    if (presets.size() != kSdkPresetCount) {
        return R::Fail(ErrorCode::kInvalidArgument,
                       "the keyboard has " + std::to_string(kSdkPresetCount) +
                           " preset effects, not " + std::to_string(presets.size()));
    }
    SdkController c;
    c.type = kSdkDeviceTypeKeyboard;
    c.name = identity.name;
    c.vendor = identity.vendor;
    c.description = identity.description;
    c.version = identity.version;
    c.serial = identity.serial;
    c.location = identity.location;
    // Direct is pushed first, so mode index 0 is Direct.
    c.active_mode = kSdkDirectMode;
    c.modes.push_back(DirectMode());
    for (int effect = 1; effect <= kSdkPresetCount; ++effect) {
        c.modes.push_back(PresetMode(effect, presets[size_t(effect - 1)]));
    }

    std::vector<KeyRect> rects;
    for (const LayoutKey& key : layout.keys) {
        // An unlit key adds neither an LED nor a rectangle, so LED i and rectangle i always stay
        // aligned.
        if (key.light_index <= 0) continue;
        std::string name = SdkKeyName(key.code);
        // A usage with no protocol name falls back to the key's own label, converted to UTF-8.
        if (name.empty()) name = "Key: " + Utf16ToUtf8(key.name);
        c.leds.push_back({std::move(name), static_cast<uint32_t>(key.code)});
        rects.push_back(key.rect);
    }
    if (c.leds.empty()) {
        return R::Fail(ErrorCode::kInvalidArgument, "the keyboard layout has no key with a light");
    }
    if (c.leds.size() > 0xFFFF) {
        return R::Fail(ErrorCode::kInvalidArgument, "the keyboard layout has too many keys");
    }
    auto matrix = BuildSdkMatrix(rects);
    // Passes the matrix builder's failure on unchanged.
    if (!matrix) return R::Fail(matrix.status());

    SdkZone zone;
    zone.name = "Keyboard";
    zone.type = kSdkZoneMatrix;
    // The zone is fixed-size: its minimum, maximum and count are all the LED count.
    zone.leds_min = zone.leds_max = zone.leds_count = static_cast<uint32_t>(c.leds.size());
    zone.has_matrix = true;
    zone.matrix = std::move(*matrix);
    c.zones.push_back(std::move(zone));
    // One colour per LED, all black to begin with.
    c.colours.assign(c.leds.size(), 0);
    return c;
}

}  // namespace brevant
