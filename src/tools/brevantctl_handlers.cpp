// brevantctl's commands: each reads its arguments, calls the core operations the window calls and
// prints what they give; the rules live in the core.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/brevantctl_handlers.h"

#include "app/keyboard_settings.h"
#include "app/text_numbers.h"
#include "device/transfer.h"
#include "exchange/exchange_files.h"
#include "files/keyboard_layout.h"
#include "keys/app_profiles.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "keys/key_names.h"
#include "lighting/custom_light.h"
#include "lighting/custom_light_stream.h"
#include "lighting/music_frames.h"
#include "lighting/music_layers.h"
#include "lighting/music_renderer.h"
#include "lighting/preset_effects.h"
#include "macros/macro_download.h"
#include "platform/pulse_capture.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"
#include "protocol/colour_frame.h"
#include "protocol/key_colour_image.h"
#include "protocol/key_table.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "protocol/system_settings.h"
#include "store/config_store.h"

namespace brevant::ctl {

// Builds the failure for a bad command line: exit code 2, the given message, and show_usage set so
// the caller also prints the usage text.
Outcome UsageError(std::string message) {
    return Failure{kExitUsage, std::move(message), true};
}

// Turns a core Status into this file's Outcome. An ok status means success (nullopt).
// kInvalidArgument maps to exit 2, the same code as a usage error, but show_usage stays false. Any
// other error maps to exit 1. In both cases the message is the status's reason.
Outcome FromStatus(const Status& status) {
    if (status.ok()) return std::nullopt;
    const int code = status.Is(ErrorCode::kInvalidArgument) ? kExitUsage : kExitError;
    return Failure{code, status.reason(), false};
}

// Parses a whole number in the form [-][0x|0X]digits, with no '+', no spaces and no trailing text.
// For example "42" gives 42, "0x1F" gives 31 and "-0x10" gives -16, while "0x", "-", "" and "--5"
// give nullopt. The result must fit in an int, so "-2147483648" is accepted and "2147483648" is
// not.
std::optional<int> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The size check means the 0x prefix only counts when at least one digit follows it. "0x"
    // alone stays decimal and then fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches empty input, a lone "-", and a sign with nothing after it.
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Stopping as soon as the value passes INT_MAX + 1 keeps the long long far from overflow,
        // since at most 2^31 × 16 + 15 is ever computed. It still lets INT_MIN's magnitude through
        // for the negative case.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // After negation, this rejects the one magnitude that fits only as a negative: +2147483648.
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// Returns the i-th positional word, or a reference to a function-local static empty string when i
// is past the end. Callers can therefore bind a const reference to a missing argument and get ""
// without checking bounds first.
const std::string& Arguments::word(size_t i) const {
    static const std::string none;
    return i < words_.size() ? words_[i] : none;
}

// An absent option gives nullopt and leaves failure as it was. A present but unparseable option
// gives nullopt and sets failure to a usage error quoting the text. Success never clears failure,
// so a caller may read several options and test failure once. A later bad option's message
// replaces an earlier one.
std::optional<int> Arguments::number(const std::string& name, Outcome& failure) const {
    if (!has(name)) return std::nullopt;
    const auto value = ParseNumber(text(name));
    if (!value) {
        failure = UsageError(name +
                             " must be a whole number (decimal or 0x hex) that fits "
                             "32 bits, not " +
                             text(name));
    }
    return value;
}

// Names the catalogue entry this command was given, using the session's catalogue at index entry.
std::string Context::Name() const {
    return KeyboardSession::DeviceName(session->catalogue().entries[entry]);
}

// Asks the session for the device target of this entry. When done is non-empty, a failure gets
// done added as context, for example "the setting is stored but was not sent". This tells the user
// that the database step before it already took effect. An empty done passes the session's result
// through unchanged.
Result<DeviceTarget> Context::Target(const std::string& done) const {
    auto target = session->Target(entry);
    if (!target && !done.empty()) {
        return Result<DeviceTarget>::Fail(target.status().WithContext(done));
    }
    return target;
}

namespace {

std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

// Formats a key usage as "0x" plus at least two upper-case hex digits, for example "0x04". When
// KeyLabel has a label it is appended in parentheses. The 16-byte buffer holds "0x", up to eight
// hex digits and the terminator.
std::string KeyName(int usage) {
    const std::u16string label = KeyLabel(usage);
    char code[16];
    std::snprintf(code, sizeof(code), "0x%02X", usage);
    return label.empty() ? std::string(code) : std::string(code) + " (" + U8(label) + ")";
}

// The colour is held as 0x00BBGGRR, the form ParseRgb builds, and is printed red first. For
// example 0x00332211 prints as "112233". The top byte is ignored, and the 8-byte buffer fits six
// digits and the terminator.
std::string Hex6(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

// Count followed by the singular or plural noun: Plural(1, "key", "keys") is "1 key", and both 0
// and 2 take "keys".
std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// ---- devices ----

Outcome Devices(Context& c, const Arguments&) {
    // Prints every catalogue entry with its position in brackets. A connected entry shows its
    // device index, plus "(simulated)" when the session simulates access. A disconnected entry
    // with a denied_path shows why access was refused. Any other entry is simply "not connected".
    // The command only reads the session and never fails.
    const KeyboardSession& session = *c.session;
    const auto& entries = session.catalogue().entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string state = e.connected ? "connected, device index " + std::to_string(e.device_index)
                            : e.denied_path.empty() ? "not connected"
                                                    : NoAccessReason(e.denied_path);
        if (e.connected && session.simulated_access()) state += " (simulated)";
        std::fprintf(c.out, "[%zu] %04X:%04X  %s  %s\n", i, static_cast<unsigned>(e.vid),
                    static_cast<unsigned>(e.pid), KeyboardSession::DeviceName(e).c_str(),
                    state.c_str());
    }
    return std::nullopt;
}

// ---- key profiles for applications ----

Outcome ProfilesList(Context& c, const Arguments&) {
    // The switching flag is read before the profile list, so a store error on either stops the
    // command before any line is printed.
    const auto on = ReadAppProfilesOn(c.store(), kConfigProfile);
    if (!on) return FromStatus(on.status());
    const auto profiles = c.store().ReadProfiles(kKeyProfileUser);
    if (!profiles) return FromStatus(profiles.status());
    for (const KeyProfile& p : *profiles) {
        // The "  for " text and the application name are printed only for profiles that have an
        // application. The empty name then adds nothing to the line.
        std::fprintf(c.out, "profile %d  \"%s\"%s%s\n", p.profile_id, U8(p.name).c_str(),
                    p.app.empty() ? "" : "  for ", U8(p.app).c_str());
    }
    std::fprintf(c.out, "switching with the focused application: %s\n", *on ? "on" : "off");
    return std::nullopt;
}

// Word 0 is the profile ID and word 1 the application. The ID goes through ParseNumber, so hex and
// negative values pass this check. Whether the ID names a real profile is left to StoreProfileApp.
Outcome ProfilesApp(Context& c, const Arguments& a) {
    const std::string& idText = a.word(0);
    const std::string& app = a.word(1);
    const auto id = ParseNumber(idText);
    if (!id) return UsageError("profiles app: ID must be a number, not " + idText);
    if (auto f = FromStatus(StoreProfileApp(c.store(), *id, Utf8ToUtf16(app)))) return f;
    return std::nullopt;
}

// The comparison is exact and case-sensitive. "on" turns switching on, and every other word is
// written as off.
Outcome ProfilesSwitching(Context& c, const Arguments& a) {
    const std::string& value = a.word(0);  // on or off
    if (auto f = FromStatus(WriteAppProfilesOn(c.store(), kConfigProfile, value == "on"))) {
        return f;
    }
    return std::nullopt;
}

// ---- settings ----

Outcome SettingsShow(Context& c, const Arguments&) {
    // For each known setting key, the raw stored text is read. A key that is missing or stored as
    // an empty string counts as not stored, and its default is printed with a marker instead. The
    // c_str() pointers come from temporaries that live until fprintf returns.
    for (const auto& info : SystemSettingKeys()) {
        const auto value = c.store().ReadConfigValue(kConfigProfile, info.key);
        if (!value) return FromStatus(value.status());
        // value is a Result holding an optional string. The first dereference reaches the optional
        // and the second reaches the text.
        const bool stored = value->has_value() && !(**value).empty();
        std::fprintf(c.out, "%-20s %s%s\n", U8(info.key).c_str(),
                    stored ? U8(**value).c_str() : std::to_string(info.default_value).c_str(),
                    stored ? "" : " (not stored: default)");
    }
    // The parsed settings are read after the listing, only to decide whether to print the
    // game-mode note.
    const auto settings = ReadSystemSettings(c.store(), kConfigProfile);
    if (!settings) return FromStatus(settings.status());
    if (!settings->game_mode) {
        std::fprintf(c.out, "game mode is off: Alt+Tab, Alt+F4 and the Windows key are not blocked\n");
    }
    return std::nullopt;
}

// Writes one system setting and then sends the whole settings set to the keyboard. A known key
// with text that is not a number fails at once with that key's allowed range. Unknown keys and
// numbers out of range are judged by StoreSystemSetting. The database is written before any device
// is needed.
Outcome SettingsSet(Context& c, const Arguments& a) {
    const std::string& key = a.word(0);
    const std::string& text = a.word(1);
    const auto value = ParseNumber(text);
    const std::u16string key16 = Utf8ToUtf16(key);
    const SettingKeyInfo* info = FindSystemSettingKey(key16);
    if (info != nullptr && !value) {
        return UsageError(key + " takes a number from " + std::to_string(info->min_value) + " to " +
                          std::to_string(info->max_value));
    }
    if (auto f =
            FromStatus(StoreSystemSetting(c.store(), kConfigProfile, key16, value.value_or(0))))
        return f;
    std::fprintf(c.out, "stored %s = %d\n", key.c_str(), *value);
    // If no keyboard can be reached, the stored value stays, and the context tells the user it was
    // not sent.
    const auto target = c.Target("the setting is stored but was not sent");
    if (!target) return FromStatus(target.status());
    // Sent as the window would send them after loading: one rule for both.
    KeyboardSettings settings(kConfigProfile);
    // Reloading all settings from the store and sending them is the same path the window takes
    // after loading. The keyboard therefore gets the full current set, not only the key just
    // changed.
    if (auto loaded = settings.Load(c.store()); !loaded) return FromStatus(loaded.status());
    if (auto f = FromStatus(settings.Send(*target, c.store()))) return f;
    std::fprintf(c.out, "settings sent to %s\n", c.Name().c_str());
    return std::nullopt;
}

// ---- keys ----

namespace {

// Resolves the key profile and layer shared by the keys commands. A bad --profile number is caught
// before ChooseKeyProfile. Without that check, number's nullopt would be taken as "no profile
// given". --layer defaults to 0 and must be 0 (base) or 1 (Fn). profile may already be written
// when the layer check fails.
Outcome ProfileAndLayer(Context& c, const Arguments& options, int& profile, int& layer) {
    Outcome failure;
    const auto given = options.number("--profile", failure);
    if (failure) return failure;
    const auto chosen = ChooseKeyProfile(c.store(), given);
    if (!chosen) return FromStatus(chosen.status());
    profile = *chosen;
    layer = options.number("--layer", failure).value_or(0);
    if (failure) return failure;
    if (layer != 0 && layer != 1) return UsageError("--layer is 0 (base) or 1 (Fn)");
    return std::nullopt;
}

}  // namespace

Outcome KeysList(Context& c, const Arguments& options) {
    int profile = 0, layer = 0;
    if (auto f = ProfileAndLayer(c, options, profile, layer)) return f;
    // The profile name is optional in the store, and a profile without one prints as "".
    const auto name = c.store().ReadProfileName(profile);
    if (!name) return FromStatus(name.status());
    const auto keys = c.store().ReadKeys(profile, layer);
    if (!keys) return FromStatus(keys.status());
    std::fprintf(c.out, "key profile %d \"%s\", %s layer: %s\n", profile, U8(name->value_or(u"")).c_str(),
                layer == 0 ? "base" : "Fn",
                Plural(keys->size(), "assignment", "assignments").c_str());
    for (const auto& k : *keys) {
        std::fprintf(c.out, "  key %-16s %-16s value %d value2 %d value3 %d  \"%s\"\n",
                    KeyName(k.keyvalue).c_str(), KeyFunctionKindName(k.macrotype).c_str(),
                    k.macrovalue, k.macro2value, k.macro3value, U8(k.macrodesc).c_str());
    }
    return std::nullopt;
}

// Builds a KeyRequest from the options and stores it through AssignKey, without touching the
// keyboard. --key and --kind become 0 when absent. The value options stay nullopt when absent, so
// AssignKey can tell "not given" from 0. All number reads share one failure, checked once after
// the last.
Outcome KeysSet(Context& c, const Arguments& options) {
    KeyRequest request;
    if (auto f = ProfileAndLayer(c, options, request.profile, request.fnlayer)) return f;
    Outcome failure;
    request.keyvalue = options.number("--key", failure).value_or(0);
    request.kind = options.number("--kind", failure).value_or(0);
    request.value = options.number("--value", failure);
    request.value2 = options.number("--value2", failure);
    request.value3 = options.number("--value3", failure);
    if (failure) return failure;
    // --desc is converted only when given, so an absent description stays as the request's default
    // rather than an empty string.
    if (options.has("--desc")) request.desc = Utf8ToUtf16(options.text("--desc"));

    // AssignKey gets the layout and the keyboard's texts as well as the store. The printed
    // assignment is what it returns, and that may differ from the request, for example the stored
    // layer of the Fn key.
    const auto a = AssignKey(c.store(), c.layout(), request, c.keyboard->texts());
    if (!a) return FromStatus(a.status());
    std::fprintf(c.out, 
        "key %s on the %s layer of key profile %d: %s, value %d value2 %d value3 %d \"%s\"\n",
        KeyName(a->keyvalue).c_str(), a->fnlayer == 0 ? "base" : "Fn", a->profile,
        KeyFunctionKindName(a->macrotype).c_str(), a->macrovalue, a->macro2value, a->macro3value,
        U8(a->macrodesc).c_str());
    // A plain keyboard-key assignment of the Fn usage is reported as stored on both layers,
    // whichever layer was asked for.
    if (a->macrotype == ToInt(KeyFunctionKind::kKeyboardKey) && a->macrovalue == kFnKeyUsage) {
        std::fprintf(c.out, "the Fn key is stored on both layers\n");
    }
    std::fprintf(c.out, "stored; 'brevantctl keys upload' sends it to the keyboard\n");
    return std::nullopt;
}

Outcome KeysClear(Context& c, const Arguments& options) {
    int profile = 0, layer = 0;
    if (auto f = ProfileAndLayer(c, options, profile, layer)) return f;
    Outcome failure;
    const int key = options.number("--key", failure).value_or(0);
    if (failure) return failure;
    // RestoreKey reports whether the key had an assignment to remove. False is not an error: the
    // key already had its own function.
    const auto had = RestoreKey(c.store(), profile, layer, key);
    if (!had) return FromStatus(had.status());
    std::fprintf(c.out, "key %s on the %s layer of key profile %d %s its own function\n",
                KeyName(key).c_str(), layer == 0 ? "base" : "Fn", profile,
                *had ? "is back to" : "already had");
    return std::nullopt;
}

// Sends a stored key profile to the keyboard. ProfileAndLayer is shared with the other key
// commands, so a --layer other than 0 or 1 still fails here. UploadKeyMap gets only the profile,
// and the message reports both layers as acknowledged.
Outcome KeysUpload(Context& c, const Arguments& options) {
    int profile = 0, layer = 0;
    if (auto f = ProfileAndLayer(c, options, profile, layer)) return f;
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());
    if (auto f = FromStatus(UploadKeyMap(*target, c.store(), profile, c.layout()))) return f;
    std::fprintf(c.out, "key profile %d sent to %s: base and Fn layer acknowledged\n", profile,
                c.Name().c_str());
    return std::nullopt;
}

// ---- macros ----

namespace {

// Shows the two limits the figures are measured against: the block bytes used against the block
// budget, and the bytes counted by the stored-size rule against their own budget. It also shows
// the fixed number of macro slots.
void PrintMacroMemory(const Context& c, const MacroMemoryUsage& usage) {
    std::fprintf(c.out, 
        "macro memory: %d / %d bytes (%s; stored-size rule %d / %d bytes, at most %zu "
        "macros)\n",
        usage.block_bytes, usage.block_budget_bytes,
        Plural(static_cast<size_t>(usage.macros), "macro", "macros").c_str(), usage.admission_bytes,
        usage.admission_budget_bytes, kMacroSlotCount);
}

}  // namespace

// Pairs macro contents with the stored macro heads by position. The loop stops at the shorter
// list, so a slot missing from either list is not printed. "no macros" depends only on the
// contents list. The memory summary is printed in every case that gets this far, including when
// there are no macros.
Outcome MacrosList(Context& c, const Arguments&) {
    const auto macros = ReadMacroContents(c.store());
    if (!macros) return FromStatus(macros.status());
    const auto heads = c.store().ReadMacros();
    if (!heads) return FromStatus(heads.status());
    for (size_t slot = 0; slot < macros->size() && slot < heads->size(); ++slot) {
        std::fprintf(c.out, "slot %zu  macro %d  \"%s\"  %s\n", slot, (*heads)[slot].macro_id,
                    U8((*heads)[slot].name).c_str(),
                    Plural((*macros)[slot].steps.size(), "step", "steps").c_str());
    }
    if (macros->empty()) std::fprintf(c.out, "no macros\n");
    const auto usage = MeasureStoredMacros(c.store());
    if (!usage) return FromStatus(usage.status());
    PrintMacroMemory(c, *usage);
    return std::nullopt;
}

// The memory figures are printed before the download's own status is checked. The user sees them
// even when the download did not go through. A failed inner status still gives a non-zero exit
// after the output.
Outcome MacrosDownload(Context& c, const Arguments&) {
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());
    const auto download = DownloadMacros(c.store(), *target);
    if (!download) return FromStatus(download.status());
    PrintMacroMemory(c, download->usage);
    if (download->sent()) {
        std::fprintf(c.out, "%s sent to %s in %zu chunks\n",
                    Plural(static_cast<size_t>(download->usage.macros), "macro", "macros").c_str(),
                    c.Name().c_str(), download->chunk_count);
    }
    return FromStatus(download->status());
}

// ---- light ----

namespace {

// The keyboard text number is kLightsOffText for the off effect and kPresetEffectTextBase plus the
// effect otherwise. When the keyboard has no text for that number, the name falls back to "effect
// N".
std::string EffectName(const Context& c, int effect) {
    const int number = effect == kLightsOffEffect ? kLightsOffText : kPresetEffectTextBase + effect;
    const std::u16string text = c.keyboard->Text(number);
    return text.empty() ? "effect " + std::to_string(effect) : U8(text);
}

// Prints a preset's record, showing only what PresetEffectOffers says the effect uses. Colour and
// the colourful flag appear only when the effect takes a colour. Speed appears only when it takes
// a speed. Direction appears only when its direction mask is non-zero. Brightness is always shown,
// and the off effect prints just its heading.
void PrintLightMode(const Context& c, int effect, const LightModeRecord& r) {
    std::fprintf(c.out, "effect %d (%s)", effect, EffectName(c, effect).c_str());
    if (effect == kLightsOffEffect) {
        std::fprintf(c.out, ": the lights are off\n");
        return;
    }
    std::fprintf(c.out, "\n");
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    if (offers.colour) {
        std::fprintf(c.out, "  colour      %s (%d,%d,%d)%s\n", Hex6(r.colour()).c_str(), r.red(), r.green(),
                    r.blue(), r.colourful() ? ", not used while colourful" : "");
        std::fprintf(c.out, "  colourful   %d\n", r.colortype);
    } else {
        std::fprintf(c.out, "  colours     the effect's own\n");
    }
    std::fprintf(c.out, "  brightness  %d\n", r.brightness());
    if (offers.speed) std::fprintf(c.out, "  speed       %d\n", r.speed());
    if (offers.direction_mask != 0) {
        std::fprintf(c.out, "  direction   %d (%s)\n", r.direction(), DirectionName(r.direction()));
    }
}

// "R,G,B" with each 0 to 255, as 0x00BBGGRR.
std::optional<uint32_t> ParseRgb(const std::string& text) {
    std::vector<int> parts;
    size_t start = 0;
    // Using <= lets a trailing comma produce one last empty part, which ParseNumber rejects. So
    // "1,2,3," fails, and so does an empty string.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        // Each part goes through ParseNumber, so "0xFF,0,0" is accepted just like "255,0,0".
        const auto value = ParseNumber(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!value || *value < 0 || *value > 255) return std::nullopt;
        parts.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Fewer or more than three parts fail. "1,2" and "1,2,3,4" both give nullopt.
    if (parts.size() != 3) return std::nullopt;
    // Red goes in the low byte: "255,128,0" gives 0x000080FF.
    return static_cast<uint32_t>(parts[0] | parts[1] << 8 | parts[2] << 16);
}

}  // namespace

// Stores a preset effect with the given changes, selects it, and then sends it. Word 0 is the
// effect number, and its range is checked by StorePresetEffect. A bad --rgb fails at once.
// --colourful must be 0 or 1. The other number options share one failure, tested after the last
// read. Options not given stay nullopt in the PresetChange.
Outcome LightPreset(Context& c, const Arguments& options) {
    const std::string& modeText = options.word(0);
    const auto effect = ParseNumber(modeText);
    if (!effect) return UsageError("MODE is an effect from 0 (off) to 19, not " + modeText);
    PresetChange change;
    Outcome failure;
    if (options.has("--rgb")) {
        change.colour = ParseRgb(options.text("--rgb"));
        if (!change.colour) return UsageError("--rgb takes R,G,B with each from 0 to 255");
    }
    // A --colourful that is not a number returns nullopt here. Its failure is only reported at the
    // shared check below.
    if (const auto colourful = options.number("--colourful", failure)) {
        if (*colourful != 0 && *colourful != 1) return UsageError("--colourful is 0 or 1");
        change.colourful = *colourful == 1;
    }
    change.brightness = options.number("--brightness", failure);
    change.speed = options.number("--speed", failure);
    change.direction = options.number("--direction", failure);
    if (failure) return failure;

    const auto stored = StorePresetEffect(c.store(), kConfigProfile, *effect, change);
    if (!stored) return FromStatus(stored.status());
    // The printed record is the one the store returns after merging the change, not the raw
    // options.
    PrintLightMode(c, *effect, *stored);
    std::fprintf(c.out, "stored and selected\n");
    const auto target = c.Target("the effect is stored but was not sent");
    if (!target) return FromStatus(target.status());
    // ApplyPresetMode sends the effect from the store, so the keyboard gets exactly the record
    // just printed.
    if (auto f = FromStatus(ApplyPresetMode(*target, c.store(), kConfigProfile, *effect))) return f;
    std::fprintf(c.out, "sent to %s\n", c.Name().c_str());
    return std::nullopt;
}

// Reads the selected preset from the database only, without contacting the keyboard.
Outcome LightShow(Context& c, const Arguments&) {
    const auto selected = ReadSelectedPreset(c.store(), kConfigProfile);
    if (!selected) return FromStatus(selected.status());
    PrintLightMode(c, selected->effect, selected->settings);
    return std::nullopt;
}

// Reads the live key colours back from the keyboard for every key in the layout file. The code
// list gives the order and the map gives each key's name. A returned code that is not in the
// layout prints with an empty name, because operator[] inserts one.
Outcome LightReadback(Context& c, const Arguments&) {
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());
    const KeyboardLayout& layout = c.layout();
    if (layout.keys.empty()) return Failure{kExitError, "the keyboard layout file has no keys"};
    std::vector<int32_t> codes;
    std::map<int32_t, std::u16string> names;
    for (const auto& key : layout.keys) {
        codes.push_back(key.code);
        names.emplace(key.code, key.name);
    }
    const auto colours = ReadBackKeyColours(*target, codes, LightIndexMap::FromLayout(layout));
    if (!colours) return FromStatus(colours.status());
    for (const auto& kc : *colours) {
        std::fprintf(c.out, "%02X %-8s %s\n", static_cast<unsigned>(kc.code), U8(names[kc.code]).c_str(),
                    Hex6(kc.colour).c_str());
    }
    return std::nullopt;
}

// ---- custom light modes and custom lights ----

Outcome LightmodeList(Context& c, const Arguments&) {
    const auto modes = c.store().ReadCustomLightModes(kConfigProfile);
    if (!modes) return FromStatus(modes.status());
    const auto current = CurrentCustomLightMode(c.store(), kConfigProfile);
    if (!current) return FromStatus(current.status());
    for (const auto& m : *modes) {
        const auto entries = c.store().ReadCustomModeRgbs(m.id);
        if (!entries) return FromStatus(entries.status());
        size_t painted = 0;
        // A key entry counts as painted when its light_mode is non-zero.
        for (const auto& e : *entries) painted += e.light_mode != 0;
        std::fprintf(c.out, "mode %d  \"%s\"  %s, %zu painted%s\n", m.id, U8(m.name).c_str(),
                    Plural(entries->size(), "key", "keys").c_str(), painted,
                    m.id == *current ? "  (current)" : "");
    }
    if (modes->empty()) std::fprintf(c.out, "no custom light modes\n");
    return std::nullopt;
}

// Optionally makes --id the current custom light mode, then sends the current mode. Making it
// current writes the database first, and that stays even if the send fails afterwards.
Outcome LightmodeUpload(Context& c, const Arguments& options) {
    Outcome failure;
    const auto id = options.number("--id", failure);
    if (failure) return failure;
    if (id) {
        if (auto f = FromStatus(MakeCurrentCustomLightMode(c.store(), kConfigProfile, *id))) {
            return f;
        }
        std::fprintf(c.out, "mode %d is the current custom light mode\n", *id);
    }
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());
    const auto upload = UploadCustomLightMode(*target, c.store(), kConfigProfile,
                                              LightIndexMap::FromLayout(c.layout()));
    if (!upload) return FromStatus(upload.status());
    // Having no mode to send is reported as kNotFound, so the exit code is 1.
    if (!upload->painting) {
        return FromStatus(Status::Fail(ErrorCode::kNotFound,
                                       "there is no custom light mode to send: nothing was sent"));
    }
    // Every step is listed before the overall status is checked. A failed upload still shows which
    // step stopped it, along with its transfer description.
    for (const auto& step : upload->result.steps()) {
        std::fprintf(c.out, "  %-52s %s\n", step.name.c_str(),
                    step.ok() ? "ok" : DescribeTransfer(step.transfer).c_str());
    }
    if (auto f = FromStatus(upload->result.status())) return f;
    // A mode with zero entries is still sent, and it turns every LED off.
    if (upload->entries == 0) std::fprintf(c.out, "the mode has no key entries: every LED is off\n");
    std::fprintf(c.out, "%s sent to %s and shown\n",
                Plural(upload->entries, "key entry", "key entries").c_str(), c.Name().c_str());
    return std::nullopt;
}

// Lists each custom light with its speed and a count of its key entries for each effect. Effects
// are counted in a std::map, so the summary is in ascending effect number, for example "3 <name>,
// 1 effect 7". An effect number that IsKeyEffect rejects is shown as "effect N". A light without a
// stored speed shows kCustomLightDefaultSpeed.
Outcome CustomlightList(Context& c, const Arguments&) {
    const auto lights = c.store().ReadCustomLights(kConfigProfile);
    if (!lights) return FromStatus(lights.status());
    for (const auto& l : *lights) {
        const auto speed = c.store().ReadCustomLightSpeed(l.id);
        if (!speed) return FromStatus(speed.status());
        const auto entries = c.store().ReadCustomRgbs(l.id);
        if (!entries) return FromStatus(entries.status());
        std::map<int, int> effects;
        for (const auto& e : *entries) ++effects[e.light_mode];
        std::string summary;
        for (const auto& [effect, count] : effects) {
            const std::string name =
                IsKeyEffect(effect) ? std::string(KeyEffectName(static_cast<KeyEffect>(effect)))
                                    : "effect " + std::to_string(effect);
            summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + name;
        }
        std::fprintf(c.out, "light %d  \"%s\"  speed %d  %s%s%s\n", l.id, U8(l.name).c_str(),
                    speed->value_or(kCustomLightDefaultSpeed),
                    Plural(entries->size(), "key", "keys").c_str(), summary.empty() ? "" : ": ",
                    summary.c_str());
    }
    if (lights->empty()) std::fprintf(c.out, "no custom lights\n");
    return std::nullopt;
}

namespace {

// --seconds S: a positive number of seconds, up to a day.
std::optional<double> Seconds(const Arguments& options, Outcome& failure) {
    // strtod must consume the whole text and give a finite value above 0 and at most 86400
    // seconds. "1e2" is accepted as 100. Strtod's leading whitespace is allowed, but text after
    // the number is not.
    char* end = nullptr;
    const std::string& text = options.text("--seconds");
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400) {
        failure = UsageError("--seconds takes a positive number of seconds (up to a day)");
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

// Streams one custom light to the keyboard for the given time and reports how the frames went.
// --id defaults to 0 when absent, and LoadCustomLight resolves it. The seconds become
// milliseconds, so 2.5 gives 2500. The light is loaded before the target is looked up, so a
// missing light fails before any device is used.
Outcome CustomlightStream(Context& c, const Arguments& options) {
    Outcome failure;
    const int id = options.number("--id", failure).value_or(0);
    if (failure) return failure;
    const auto seconds = Seconds(options, failure);
    if (!seconds) return failure;
    auto light = LoadCustomLight(c.store(), c.layout(), kConfigProfile, id);
    if (!light) return FromStatus(light.status());
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());
    const auto report = StreamCustomLight(*target, *light, static_cast<int64_t>(*seconds * 1000.0));
    if (!report) return FromStatus(report.status());
    std::fprintf(c.out, "custom light %d, speed %d: %s, %d sent whole", light->light_id, light->speed,
                Plural(static_cast<size_t>(report->frames), "frame", "frames").c_str(),
                report->whole);
    if (report->refused > 0) std::fprintf(c.out, ", %d refused", report->refused);
    if (report->cut > 0) {
        std::fprintf(c.out, ", %d with the chunk run failed or over budget", report->cut);
    }
    std::fprintf(c.out, "\n");
    // The achieved period is the elapsed time over the frame count. For example 5000 ms for 200
    // frames gives 25.0 ms and 40.0 frames/s, and no frames gives 0.
    const double period = report->frames > 0 ? double(report->took_ms) / report->frames : 0.0;
    // The pause floor is four times the target's pause_ms, plus the chunk pauses of one colour
    // frame, plus one worker cycle. With pause_ms 2, for instance, the first term is 8 ms.
    const double nominal =
        2.0 * 2 * target->pause_ms + kColourFrameChunks * kChunksPauseMs + kWorkerCycleMs;
    std::fprintf(c.out, "frame period %.1f ms achieved (%.1f frames/s); the pauses alone allow %.1f ms\n",
                period, period > 0 ? 1000.0 / period : 0.0, nominal);
    return std::nullopt;
}

// Plays a music layer on the keyboard from live sound capture for the given time. An explicit
// --layer wins; otherwise the layer list's selected layer is used. The layer and the target are
// checked before capture starts, so nothing is captured when either is missing.
Outcome Music(Context& c, const Arguments& options) {
    Outcome failure;
    const auto seconds = Seconds(options, failure);
    if (!seconds) return failure;
    int layerId = 0;
    if (options.has("--layer")) {
        layerId = options.number("--layer", failure).value_or(0);
        if (failure) return failure;
    } else {
        auto list = LoadMusicLayerList(c.store(), kConfigProfile);
        if (!list) return FromStatus(list.status());
        layerId = list->selected;
    }
    auto layer = ReadExistingMusicLayer(c.store(), layerId);
    if (!layer) return FromStatus(layer.status());
    const auto target = c.Target();
    if (!target) return FromStatus(target.status());

    PulseCapture capture;
    if (!capture.Start()) return FromStatus(Status::Fail(capture.error()));
    MusicRenderer renderer;
    renderer.set_source(&capture);
    renderer.ApplySettings(MusicSettingsOf(*layer), true);
    renderer.set_shown(true);
    // The renderer reads from capture, so it is stopped before capture.Stop(). The capture's state
    // and error are read before the capture stops, so they describe the run, not the stopped
    // capture.
    renderer.Start();
    const auto report = StreamMusic(*target, renderer, c.layout(), static_cast<int64_t>(*seconds * 1000.0));
    renderer.Stop();
    const SoundState state = capture.state();
    const std::string why = capture.error();
    capture.Stop();
    // Capture that was not running at the end only gives a warning on stderr. The stream still
    // counts, and the exit depends on the report.
    if (state != SoundState::kCapturing) {
        std::fprintf(c.err, "brevantctl: %s: only the background was shown\n",
                     why.empty() ? SoundStateName(state) : why.c_str());
    }
    if (!report) return FromStatus(report.status());
    std::fprintf(c.out, "music layer %d (%s): %s, %d sent whole, %d dark (nothing sent)", layer->layer_id,
                U8(layer->name).c_str(),
                Plural(static_cast<size_t>(report->cycles), "cycle", "cycles").c_str(),
                report->sent, report->dark);
    if (report->failed > 0) {
        std::fprintf(c.out, ", %d refused or cut (last: %s)", report->failed, report->last_error.c_str());
    }
    std::fprintf(c.out, "\n");
    return std::nullopt;
}

// ---- exchange files ----

namespace {

// The name the item is listed with, which also names its file.
Result<std::u16string> ListedName(Context& c, ExchangeKind kind, int id) {
    // Looks the id up in the listed rows. An id that is not listed gives an empty name, not an
    // error, and ExportItem then works with that empty name.
    const auto named = [id](const auto& rows) -> Result<std::u16string> {
        for (const auto& row : rows) {
            if (row.id == id) return row.name;
        }
        return std::u16string();
    };
    if (kind == ExchangeKind::kCustomLight) {
        const auto lights = c.store().ReadCustomLights(kConfigProfile);
        if (!lights) return Result<std::u16string>::Fail(lights.status());
        return named(*lights);
    }
    if (kind == ExchangeKind::kLightMode) {
        const auto modes = c.store().ReadCustomLightModes(kConfigProfile);
        if (!modes) return Result<std::u16string>::Fail(modes.status());
        return named(*modes);
    }
    // Profiles and macros are written with their stored names.
    const auto item = ReadExchangeItem(c.store(), kind, id, u"");
    if (!item) return Result<std::u16string>::Fail(item.status());
    return item->name;
}

}  // namespace

// Word 0 is the kind, word 1 the id and word 2 the target folder. The id must be a positive
// number. On success the only output is the written file's path, one line.
Outcome Export(Context& c, const Arguments& a) {
    const auto named = ExchangeKindNamed(a.word(0));
    if (!named) return UsageError("export: no kind of item is called " + a.word(0));
    const ExchangeKind kind = *named;
    const std::string& idText = a.word(1);
    const std::string& folder = a.word(2);
    const auto id = ParseNumber(idText);
    if (!id || *id <= 0) return UsageError("export needs the id of the item, not " + idText);
    const auto name = ListedName(c, kind, *id);
    if (!name) return FromStatus(name.status());
    const auto path = ExportItem(c.store(), kind, *id, *name, folder, ExchangeTick());
    if (!path) return FromStatus(path.status());
    std::fprintf(c.out, "%s\n", path->c_str());
    return std::nullopt;
}

// Imports one file of the given kind and prints the new item's id and name. Parts of the file that
// were left out are listed one per line. When there are any, the command exits with 1 even though
// the item was imported and stays in the store.
Outcome Import(Context& c, const Arguments& a) {
    const auto named = ExchangeKindNamed(a.word(0));
    if (!named) return UsageError("import: no kind of item is called " + a.word(0));
    const ExchangeKind kind = *named;
    const std::string& file = a.word(1);
    const auto imported = ImportFile(c.store(), kind, file, kConfigProfile, &c.layout());
    if (!imported) return FromStatus(imported.status());
    std::fprintf(c.out, "%s %d  \"%s\"\n", ExchangeKindNoun(kind), imported->id,
                U8(imported->name).c_str());
    for (const std::string& line : imported->left_out) std::fprintf(c.out, "  left out: %s\n", line.c_str());
    if (!imported->left_out.empty()) {
        return Failure{kExitError,
                       "the " + std::string(ExchangeKindNoun(kind)) + " was imported without " +
                           Plural(imported->left_out.size(), "part", "parts") + " of the file"};
    }
    return std::nullopt;
}

}  // namespace brevant::ctl
