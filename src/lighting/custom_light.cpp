#include "lighting/custom_light.h"

#include <algorithm>

#include "files/keyboard_layout.h"
#include "lighting/colour.h"

namespace brevant {
namespace {

constexpr std::array<KeyEffect, 10> kOffered = {
    KeyEffect::kStatic,    KeyEffect::kStarlight, KeyEffect::kRaindrop, KeyEffect::kSpectrumCycle,
    KeyEffect::kBreathing, KeyEffect::kNeon,      KeyEffect::kFlicker,  KeyEffect::kWaterfall,
    KeyEffect::kWave,      KeyEffect::kSparkle,
};

constexpr int kFullLevel = 256;

uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Non-negative remainder.
int64_t Mod(int64_t value, int64_t period) {
    const int64_t r = value % period;
    return r < 0 ? r + period : r;
}

// 0 .. period/2 .. 0 over one period.
int64_t Triangle(int64_t value, int64_t period) {
    const int64_t p = Mod(value, period);
    return p < period / 2 ? p : period - 1 - p;
}

int32_t ScaleToPicture(int64_t value, int64_t extent) {
    if (extent <= 0) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(value * 1023 / extent, 0, 1023));
}

FrameKey Shown(const KeyLight& key, uint32_t colour, int32_t level = 255) {
    return FrameKey{key.code, colour, key.effect, level};
}

// Static: the chosen colour held steadily. The colourful flag means nothing here: the lighting
// tabs store static keys with the flag set, and they show the colour they were given.
FrameKey Static(const KeyLight& key) {
    return Shown(key, key.colour);
}

// Starlight: a dark keyboard on which single keys twinkle up and fade out at their own moments,
// in the chosen colour or each twinkle in a colour of its own.
FrameKey Starlight(const KeyLight& key, int64_t t) {
    constexpr int64_t kPeriod = 512;
    const uint32_t code = static_cast<uint32_t>(key.code);
    const int64_t local = t + Hash(code, 0) % kPeriod;
    const uint32_t slot = static_cast<uint32_t>(local / kPeriod);
    const int64_t pos = local % kPeriod;
    const uint32_t draw = Hash(code, slot);
    if (draw % 3 != 0) return Shown(key, kBlack);
    int level = 0;
    if (pos < 128) {
        level = static_cast<int>(pos * 2);
    } else if (pos < 384) {
        level = static_cast<int>(256 - (pos - 128));
    }
    const uint32_t colour = key.colourful ? HueColour(static_cast<int>(draw >> 8)) : key.colour;
    return Shown(key, ScaleColour(colour, level));
}

// Raindrop: drops run down the keyboard column by column at slightly different paces, each with a
// bright head and a fading trail; colourful drops change colour from drop to drop.
FrameKey Raindrop(const KeyLight& key, int64_t t) {
    constexpr int64_t kCycle = 1536;  // the height of the picture plus the trail and a pause
    constexpr int64_t kTrail = 384;
    const uint32_t column = static_cast<uint32_t>(key.x / 64);
    const uint32_t columnHash = Hash(column, 77);
    const int64_t travel = t * (3 + columnHash % 3) / 2 + columnHash % kCycle;
    const int64_t head = travel % kCycle;
    const int64_t behind = head - key.y;
    if (behind < 0 || behind >= kTrail) return Shown(key, kBlack);
    const int level = static_cast<int>(kFullLevel - behind * kFullLevel / kTrail);
    const uint32_t drop = static_cast<uint32_t>(travel / kCycle);
    const uint32_t colour =
        key.colourful ? HueColour(static_cast<int>(Hash(column, drop) >> 8)) : key.colour;
    return Shown(key, ScaleColour(colour, level));
}

// Spectrum cycle: every such key shows the same colour, turning once round the colour wheel.
FrameKey SpectrumCycle(const KeyLight& key, int64_t t) {
    return Shown(key, HueColour(static_cast<int>(Mod(t * 3 / 4, kHueTurn))));
}

// Breathing: the colour slowly swells from dark to full and sinks back; colourful keys take the
// next colour of the wheel with every breath. The level carries the swell.
FrameKey Breathing(const KeyLight& key, int64_t t) {
    const int64_t tri = Triangle(t, 1024);  // 0 .. 511
    const int32_t level = static_cast<int32_t>(tri * tri * 255 / (511 * 511));
    const uint32_t colour =
        key.colourful ? HueColour(static_cast<int>(Mod(t / 1024 * 256, kHueTurn))) : key.colour;
    return Shown(key, colour, level);
}

// Neon: a soft rainbow gradient over the keyboard that drifts slowly, glowing gently brighter and
// dimmer like a neon tube.
FrameKey Neon(const KeyLight& key, int64_t t) {
    const int hue = static_cast<int>(Mod(key.x / 2 + key.y / 4 + t / 2, kHueTurn));
    const int glow = static_cast<int>(176 + Triangle(t + key.x / 2, 1024) * 80 / 511);
    return Shown(key, ScaleColour(HueColour(hue), glow));
}

// Flicker: keys burn steadily but now and then drop out or sag for a moment, each on its own
// irregular beat, like a failing tube.
FrameKey Flicker(const KeyLight& key, int64_t t) {
    const uint32_t code = static_cast<uint32_t>(key.code);
    const uint32_t slot = static_cast<uint32_t>((t + Hash(code, 1) % 96) / 96);
    const uint32_t draw = Hash(code, slot) % 10;
    const uint32_t colour =
        key.colourful ? HueColour(static_cast<int>(Hash(code, 2) % kHueTurn)) : key.colour;
    if (draw == 0) return Shown(key, kBlack);
    if (draw == 1) return Shown(key, ScaleColour(colour, 96));
    return Shown(key, colour);
}

// Waterfall: bands of light pour from the top row to the bottom row; colourful keys show the
// rainbow flowing downwards.
FrameKey Waterfall(const KeyLight& key, int64_t t) {
    const int64_t along = key.y - t;
    if (key.colourful) return Shown(key, HueColour(static_cast<int>(Mod(along * 3 / 2, kHueTurn))));
    const int level = static_cast<int>(48 + Triangle(along, 512) * 208 / 255);
    return Shown(key, ScaleColour(key.colour, level));
}

// Wave: a bright crest sweeps from the left edge to the right edge over a dim keyboard; colourful
// keys show the rainbow moving to the right.
FrameKey Wave(const KeyLight& key, int64_t t) {
    if (key.colourful) {
        return Shown(key, HueColour(static_cast<int>(Mod((key.x - t) * 3 / 2, kHueTurn))));
    }
    const int64_t behind = Mod(t - key.x, 1024);
    const int level = behind < 384 ? static_cast<int>(256 - behind * 224 / 384) : 32;
    return Shown(key, ScaleColour(key.colour, level));
}

// Sparkle: the chosen colour (colourful: the whole keyboard drifting round the wheel) with short
// white glints popping up on scattered keys.
FrameKey Sparkle(const KeyLight& key, int64_t t) {
    constexpr int64_t kPeriod = 192;
    const uint32_t code = static_cast<uint32_t>(key.code);
    const uint32_t base = ScaleColour(
        key.colourful ? HueColour(static_cast<int>(Mod(t / 4, kHueTurn))) : key.colour, 200);
    const int64_t local = t + Hash(code, 3) % kPeriod;
    const uint32_t slot = static_cast<uint32_t>(local / kPeriod);
    const int64_t pos = local % kPeriod;
    if (Hash(code, slot) % 8 != 0) return Shown(key, base);
    const int amount = pos < 48 ? static_cast<int>(pos * 256 / 48)
                                : static_cast<int>((kPeriod - pos) * 256 / (kPeriod - 48));
    return Shown(key, MixColour(base, kWhite, amount));
}

}  // namespace

const std::array<KeyEffect, 10>& OfferedKeyEffects() {
    return kOffered;
}

bool IsKeyEffect(int32_t effect) {
    if (effect == static_cast<int32_t>(KeyEffect::kOff)) return true;
    return std::any_of(kOffered.begin(), kOffered.end(),
                       [effect](KeyEffect e) { return static_cast<int32_t>(e) == effect; });
}

int KeyEffectTextNumber(KeyEffect effect) {
    return 199 + static_cast<int>(effect);
}

std::string_view KeyEffectName(KeyEffect effect) {
    switch (effect) {
        case KeyEffect::kOff:
            return "off";
        case KeyEffect::kStatic:
            return "static";
        case KeyEffect::kStarlight:
            return "starlight";
        case KeyEffect::kRaindrop:
            return "raindrop";
        case KeyEffect::kSpectrumCycle:
            return "spectrum cycle";
        case KeyEffect::kBreathing:
            return "breathing";
        case KeyEffect::kNeon:
            return "neon";
        case KeyEffect::kFlicker:
            return "flicker";
        case KeyEffect::kWaterfall:
            return "waterfall";
        case KeyEffect::kWave:
            return "wave";
        case KeyEffect::kSparkle:
            return "sparkle";
    }
    return "unknown";
}

int AnimationTimePerStep(int speed) {
    return 8 + 4 * std::clamp(speed, 0, kMaxCustomLightSpeed);
}

FrameKey AnimateKey(const KeyLight& key, uint64_t time) {
    const int64_t t = static_cast<int64_t>(time & 0x3FFFFFFFFFFFull);
    switch (static_cast<KeyEffect>(key.effect)) {
        case KeyEffect::kStatic:
            return Static(key);
        case KeyEffect::kStarlight:
            return Starlight(key, t);
        case KeyEffect::kRaindrop:
            return Raindrop(key, t);
        case KeyEffect::kSpectrumCycle:
            return SpectrumCycle(key, t);
        case KeyEffect::kBreathing:
            return Breathing(key, t);
        case KeyEffect::kNeon:
            return Neon(key, t);
        case KeyEffect::kFlicker:
            return Flicker(key, t);
        case KeyEffect::kWaterfall:
            return Waterfall(key, t);
        case KeyEffect::kWave:
            return Wave(key, t);
        case KeyEffect::kSparkle:
            return Sparkle(key, t);
        case KeyEffect::kOff:
            break;
    }
    // Off, and any effect number the engine does not know: dark.
    return FrameKey{key.code, kBlack, key.effect, 0};
}

CustomLightState::CustomLightState(const KeyboardLayout& layout) {
    int64_t width = layout.width, height = layout.height;
    if (width <= 0 || height <= 0) {
        for (const auto& k : layout.keys) {
            width = std::max<int64_t>(width, k.rect.right);
            height = std::max<int64_t>(height, k.rect.bottom);
        }
    }
    keys_.reserve(layout.keys.size());
    for (const auto& k : layout.keys) {
        KeyLight key;
        key.code = k.code;
        key.x = ScaleToPicture((int64_t(k.rect.left) + k.rect.right) / 2, width);
        key.y = ScaleToPicture((int64_t(k.rect.top) + k.rect.bottom) / 2, height);
        keys_.push_back(key);
    }
    frame_.resize(keys_.size());
    Refresh();
}

KeyLight* CustomLightState::Find(int32_t code) {
    for (auto& key : keys_) {
        if (key.code == code) return &key;
    }
    return nullptr;
}

void CustomLightState::ResetAllKeyInfo() {
    for (auto& key : keys_) {
        key.effect = 0;
        key.colour = 0;
        key.colourful = false;
        key.light_type = 0;
    }
    Refresh();
}

bool CustomLightState::SetKeyInfo(int32_t code, int32_t effect, uint32_t colour, int32_t light_type,
                                  bool colourful) {
    bool found = false;
    // A layout may draw the same code twice; both keys take the setting.
    for (auto& key : keys_) {
        if (key.code != code) continue;
        key.effect = effect;
        key.colour = colour & 0xFFFFFF;
        key.light_type = light_type;
        key.colourful = colourful;
        found = true;
    }
    if (found) Refresh();
    return found;
}

void CustomLightState::Load(std::span<const CustomRgbRecord> entries, int speed) {
    ResetAllKeyInfo();
    SetSpeed(speed);
    for (const auto& e : entries) {
        SetKeyInfo(e.keycode, e.light_mode, static_cast<uint32_t>(e.rgbvalue), e.light_type,
                   e.colortype == 1);
    }
    steps_ = 0;
    time_ = 0;
    Refresh();
}

void CustomLightState::SelectAll(bool selected) {
    for (auto& key : keys_) key.selected = selected;
}

bool CustomLightState::SetKeySelected(int32_t code, bool selected) {
    bool found = false;
    for (auto& key : keys_) {
        if (key.code != code) continue;
        key.selected = selected;
        found = true;
    }
    return found;
}

void CustomLightState::SetSelectedColour(uint32_t colour, bool colourful) {
    for (auto& key : keys_) {
        if (!key.selected) continue;
        key.colour = colour & 0xFFFFFF;
        key.colourful = colourful;
    }
    Refresh();
}

void CustomLightState::SetSelectedEffect(int32_t effect) {
    for (auto& key : keys_) {
        if (key.selected) key.effect = effect;
    }
    Refresh();
}

void CustomLightState::SetSelectedColourful(bool colourful) {
    for (auto& key : keys_) {
        if (key.selected) key.colourful = colourful;
    }
    Refresh();
}

void CustomLightState::SetAllColours(uint32_t colour) {
    for (auto& key : keys_) key.colour = colour & 0xFFFFFF;
    Refresh();
}

bool CustomLightState::IsSelected(int32_t code) const {
    for (const auto& key : keys_) {
        if (key.code == code) return key.selected;
    }
    return false;
}

int CustomLightState::SelectedCount() const {
    int count = 0;
    for (const auto& key : keys_) count += key.selected ? 1 : 0;
    return count;
}

std::vector<CustomRgbRecord> CustomLightState::SelectedEntries(int light_id) const {
    std::vector<CustomRgbRecord> entries;
    for (const auto& key : keys_) {
        if (!key.selected) continue;
        CustomRgbRecord r;
        r.customlight_id = light_id;
        r.keycode = key.code;
        r.rgbvalue = static_cast<int>(key.colour);
        r.light_mode = key.effect;
        r.colortype = key.colourful ? 1 : 0;
        r.light_type = key.light_type;
        entries.push_back(r);
    }
    return entries;
}

void CustomLightState::SetSpeed(int speed) {
    speed_ = std::clamp(speed, 0, kMaxCustomLightSpeed);
}

void CustomLightState::Step() {
    ++steps_;
    time_ += static_cast<uint64_t>(AnimationTimePerStep(speed_));
    Refresh();
}

void CustomLightState::Refresh() {
    for (size_t i = 0; i < keys_.size(); ++i) frame_[i] = AnimateKey(keys_[i], time_);
}

}  // namespace brevant
