// An animated custom light on the computer side: the state of every key of the layout (effect,
// colour, colourful flag, selection, light type) and the per-key effect engine that advances the
// animation one step per call. The custom light picture draws frame_keys(); the keyboard worker
// steps the state and streams frame_keys() as colour frames.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/colour_frame.h"
#include "store/config_records.h"

namespace brevant {

struct KeyboardLayout;

// Key effects a key of a custom light can play. Their names are the texts of the preset
// effects with the same numbers (text 199 + n of the keyboard dialog section).
enum class KeyEffect : int32_t {
    kOff = 0,
    kStatic = 1,
    kStarlight = 4,
    kRaindrop = 5,
    kSpectrumCycle = 6,
    kBreathing = 7,
    kNeon = 8,
    kFlicker = 9,
    kWaterfall = 10,
    kWave = 11,
    kSparkle = 12,
};
// The effects offered for keys, in list order (1, 4, 5, ..., 12).
const std::array<KeyEffect, 10>& OfferedKeyEffects();
bool IsKeyEffect(int32_t effect);  // 0 or one of the offered effects
int KeyEffectTextNumber(KeyEffect effect);
// Lower-case English name ("breathing"), for logs and the command line.
std::string_view KeyEffectName(KeyEffect effect);

inline constexpr int kMaxCustomLightSpeed = 15;

// One key's settings.
struct KeyLight {
    int32_t code = 0;
    // Centre of the key on the layout picture, scaled to 0..1023 in both directions.
    int32_t x = 0;
    int32_t y = 0;
    bool selected = false;
    uint32_t colour = 0;  // 0x00BBGGRR, the chosen colour
    int32_t effect = 0;   // KeyEffect
    bool colourful = false;
    int32_t light_type = 0;  // kept for the store, unused by the animation
};

class CustomLightState {
  public:
    CustomLightState() = default;
    // One key per layout key, in layout order, every key off.
    explicit CustomLightState(const KeyboardLayout& layout);

    // ---- editing ----
    // Every key off, black, not colourful, light type 0; the selection stays.
    void ResetAllKeyInfo();
    // False when the layout has no key with that code.
    bool SetKeyInfo(int32_t code, int32_t effect, uint32_t colour, int32_t light_type,
                    bool colourful);
    // Every key off, then the stored entries of a light; speed 0 to 15 (clamped).
    void Load(std::span<const CustomRgbRecord> entries, int speed);
    void SelectAll(bool selected);
    bool SetKeySelected(int32_t code, bool selected);
    // The selected keys take the colour / effect / colourful flag.
    void SetSelectedColour(uint32_t colour, bool colourful);
    void SetSelectedEffect(int32_t effect);
    // The selected keys take the colourful flag and keep their colour.
    void SetSelectedColourful(bool colourful);
    // Every key, selected or not, takes the colour.
    void SetAllColours(uint32_t colour);
    bool IsSelected(int32_t code) const;
    int SelectedCount() const;
    // The selected keys as entries of light `light_id`, as the apply operation stores them.
    std::vector<CustomRgbRecord> SelectedEntries(int light_id) const;
    void SetSpeed(int speed);
    int speed() const { return speed_; }

    // ---- animation ----
    // Advances the animation by one step and recomputes every key's shown colour and level.
    // Deterministic: the same settings give the same colours after the same number of steps.
    // Allocates nothing.
    void Step();
    // Recomputes the shown colours at the current step without advancing.
    void Refresh();
    uint64_t steps() const { return steps_; }

    const std::vector<KeyLight>& keys() const { return keys_; }
    // What each key shows now, in key order: code, colour, effect and level (the breathing
    // level); the colour frame is built from this.
    std::span<const FrameKey> frame_keys() const { return frame_; }

  private:
    KeyLight* Find(int32_t code);

    std::vector<KeyLight> keys_;
    std::vector<FrameKey> frame_;
    int speed_ = kMaxCustomLightSpeed;
    uint64_t steps_ = 0;
    uint64_t time_ = 0;  // animation time; advances faster at higher speeds
};

// Animation time gained per step at a speed of 0 to 15.
int AnimationTimePerStep(int speed);
// What one key shows at animation time `time` (the effect engine, one key).
FrameKey AnimateKey(const KeyLight& key, uint64_t time);

}  // namespace brevant
