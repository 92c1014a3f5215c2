/*
 * Validates requested changes to preset lighting effects and applies them to stored light-mode
 * rows. CheckPresetChange runs first on every path and reports the first broken rule as
 * kInvalidArgument: effect range, then colour, then brightness and speed, then direction, each
 * against what PresetEffectOffers says the effect has. ChangedPresetRecord only applies a checked
 * change to a record, while StorePresetEffect also reads the row, writes it back and stores the
 * effect as the profile's selected one.
 */
#include "lighting/preset_effects.h"

#include <string>

#include "protocol/light_mode.h"
#include "store/config_store.h"

namespace brevant {
namespace {

Status Invalid(std::string reason) {
    return Status::Fail(ErrorCode::kInvalidArgument, std::move(reason));
}

// An absent value passes whether or not the effect offers the setting; a present one fails first
// for not being offered, then for lying outside 0 to kMaxLightLevel.
Status CheckLevel(const char* what, bool offered, const std::optional<int>& value,
                  const std::string& effect) {
    if (!value) return Status::Ok();
    if (!offered) return Invalid(effect + " has no " + what + " setting");
    if (*value < 0 || *value > kMaxLightLevel) {
        return Invalid(std::string("the ") + what + " takes 0 to " +
                       std::to_string(kMaxLightLevel));
    }
    return Status::Ok();
}

// Lists each direction whose bit is set in mask as its number and name, comma-separated; empty
// when no bit in the direction range is set, which the caller reports as having no direction.
std::string DirectionChoices(uint8_t mask) {
    std::string choices;
    for (int d = kDirectionLeft; d <= kDirectionDown; ++d) {
        if ((mask & (1u << d)) == 0) continue;
        choices +=
            (choices.empty() ? "" : ", ") + std::to_string(d) + " (" + DirectionName(d) + ")";
    }
    return choices;
}

}  // namespace

const char* DirectionName(int direction) {
    switch (direction) {
        case kDirectionLeft:
            return "left";
        case kDirectionRight:
            return "right";
        case kDirectionUp:
            return "up";
        case kDirectionDown:
            return "down";
        default:
            return "unknown";
    }
}

namespace {

Status CheckPresetChange(int effect, const PresetChange& change) {
    if (effect < kLightsOffEffect || effect > kLastPresetEffect) {
        return Invalid("the effect is a number from 0 (off) to " +
                       std::to_string(kLastPresetEffect) + ", not " + std::to_string(effect));
    }
    const std::string what = "effect " + std::to_string(effect);
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    // Setting either colour or colourful needs the colour offer; the message differs only for the
    // lights-off effect.
    if ((change.colour || change.colourful) && !offers.colour) {
        return Invalid(what +
                       (effect == kLightsOffEffect ? " has no colour" : " plays its own colours"));
    }
    // Only the low 24 bits may be set, one byte per channel.
    if (change.colour && *change.colour > 0xFFFFFF) {
        return Invalid("a colour has three channels of 0 to 255");
    }
    for (const auto& [name, offered, value] :
         {std::tuple{"brightness", offers.brightness, change.brightness},
          std::tuple{"speed", offers.speed, change.speed}}) {
        if (Status ok = CheckLevel(name, offered, value, what); !ok) return ok;
    }
    if (change.direction) {
        const int d = *change.direction;
        // The range test comes first, so the shift is only built for a count between
        // kDirectionLeft and kDirectionDown.
        if (d < kDirectionLeft || d > kDirectionDown || (offers.direction_mask & (1u << d)) == 0) {
            const std::string choices = DirectionChoices(offers.direction_mask);
            return Invalid(what + (choices.empty() ? " has no direction"
                                                   : " takes the direction " + choices));
        }
    }
    return Status::Ok();
}

}  // namespace

Result<LightModeRecord> ChangedPresetRecord(int effect, LightModeRecord record,
                                            const PresetChange& change) {
    if (Status ok = CheckPresetChange(effect, change); !ok) {
        return Result<LightModeRecord>::Fail(ok);
    }
    // Unset fields keep the record's values; the narrowing casts stay in range because the check
    // bounded brightness and speed to 0 to kMaxLightLevel and direction to the named directions.
    if (change.colour) record.set_colour(*change.colour);
    if (change.colourful) record.set_colourful(*change.colourful);
    if (change.brightness) record.set_brightness(static_cast<uint8_t>(*change.brightness));
    if (change.speed) record.set_speed(static_cast<uint8_t>(*change.speed));
    if (change.direction) record.set_direction(static_cast<uint8_t>(*change.direction));
    return record;
}

Result<LightModeRecord> StorePresetEffect(ConfigStore& store, int profile, int effect,
                                          const PresetChange& change) {
    using R = Result<LightModeRecord>;
    // Checking before the read means an invalid change never touches the store.
    if (Status ok = CheckPresetChange(effect, change); !ok) return R::Fail(ok);
    auto row = ReadLightMode(store, profile, effect);
    if (!row) return row;
    // For lights off the row read is neither changed nor written; only the selection is stored.
    if (effect != kLightsOffEffect) {
        // A row whose mode is not the effect is reported as missing rather than overwritten.
        if (row->mode != effect) {
            return R::Fail(ErrorCode::kNotFound,
                           "the database has no settings row for effect " + std::to_string(effect));
        }
        auto changed = ChangedPresetRecord(effect, *row, change);
        if (!changed) return changed;
        row = std::move(changed);
        if (Status stored = store.WriteLightMode(profile, effect, *row); !stored) {
            return R::Fail(stored);
        }
    }
    // The selection is written after the row, so a failed row write returns before the previous
    // selection is replaced.
    if (Status selected = store.WriteSelectedLightMode(profile, effect); !selected) {
        return R::Fail(selected);
    }
    // sel in the returned copy mirrors the selection just stored: 1 for an effect, 0 for lights
    // off.
    row->sel = effect != kLightsOffEffect ? 1 : 0;
    return row;
}

Result<SelectedPreset> ReadSelectedPreset(ConfigStore& store, int profile) {
    const auto effect = store.ReadSelectedLightMode(profile);
    // A failure of either read is passed on with its own status.
    if (!effect) return Result<SelectedPreset>::Fail(effect.status());
    const auto row = ReadLightMode(store, profile, *effect);
    if (!row) return Result<SelectedPreset>::Fail(row.status());
    return SelectedPreset{*effect, *row};
}

}  // namespace brevant
