/*
 * Carries out computer-side key functions and types text through a KeyInjector.
 * RunReportedKeyAction collects both layers of a key profile, and ResolveActionId widens the
 * reported low byte back into a full id. RunKeyAction reads that id's row from the store and acts
 * by its type. It uses the callbacks in KeyActionServices where they are set and the platform
 * defaults otherwise. TypeTextInput maps each character through UsKeyForCharacter to either a key
 * press or Unicode input.
 */
#include "keys/key_action.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "files/number_text.h"
#include "platform/desktop_entry.h"
#include "platform/shell_open.h"
#include "platform/utf.h"
#include "protocol/key_function_kind.h"
#include "store/config_store.h"

namespace brevant {
namespace {

// The generic Shift code, pressed around keys that are typed shifted.
constexpr uint8_t kVkShift = 16;

// Punctuation keys of a US keyboard: unshifted and shifted character.
constexpr struct {
    uint8_t vk;
    char16_t plain;
    char16_t shifted;
} kPunctuation[] = {
    {186, u';', u':'},  {187, u'=', u'+'}, {188, u',', u'<'},  {189, u'-', u'_'},
    {190, u'.', u'>'},  {191, u'/', u'?'}, {192, u'`', u'~'},  {219, u'[', u'{'},
    {220, u'\\', u'|'}, {221, u']', u'}'}, {222, u'\'', u'"'},
};

// Indexed by digit: kShiftedDigits[1] is '!', typed as Shift with key 1.
constexpr char16_t kShiftedDigits[] = u")!@#$%^&*(";  // on the keys 0 to 9

// Sends the press, then the release; a failed press returns at once, so no release follows it.
Status Press(KeyInjector& injector, bool unicode, uint16_t code) {
    for (const bool up : {false, true}) {
        Status status = unicode ? injector.SendUnicode(static_cast<char16_t>(code), up)
                                : injector.SendKey(static_cast<uint8_t>(code), up);
        if (!status) return status;
    }
    return Status::Ok();
}

}  // namespace

std::optional<CharacterKey> UsKeyForCharacter(char16_t c) {
    // Letters map to the uppercase code: 'a' (97) gives 97 - 97 + 65 = 65 without Shift, and 'A'
    // gives 65 with Shift.
    if (c >= u'a' && c <= u'z') return CharacterKey{static_cast<uint8_t>(c - u'a' + 65), false};
    if (c >= u'A' && c <= u'Z') return CharacterKey{static_cast<uint8_t>(c), true};
    // A digit's key code equals its character code, '0' to '9' being 48 to 57.
    if (c >= u'0' && c <= u'9') return CharacterKey{static_cast<uint8_t>(c), false};
    for (int d = 0; d < 10; ++d) {
        if (kShiftedDigits[d] == c) return CharacterKey{static_cast<uint8_t>(u'0' + d), true};
    }
    switch (c) {
        case u' ':
            return CharacterKey{32, false};
        case u'\t':
            return CharacterKey{9, false};
        case u'\r':
        case u'\n':
            return CharacterKey{13, false};
        case u'\b':
            return CharacterKey{8, false};
        default:
            break;
    }
    // Either character of a key matches, so '?' gives 191 with Shift.
    for (const auto& p : kPunctuation) {
        if (p.plain == c) return CharacterKey{p.vk, false};
        if (p.shifted == c) return CharacterKey{p.vk, true};
    }
    return std::nullopt;
}

Status TypeTextInput(std::u16string_view text, KeyInjector& injector) {
    for (const char16_t c : text) {
        // Characters from 256 on are not looked up and go straight to Unicode input.
        const auto key = c < 256 ? UsKeyForCharacter(c) : std::nullopt;
        // Codes 33 to 126 hold the letter and digit keys, whose characters go as Unicode rather
        // than as keys, so 'A' is sent as the character, not as Shift plus 65.
        if (!key || (key->vk >= 33 && key->vk <= 126)) {
            if (Status status = Press(injector, true, c); !status) return status;
            continue;
        }
        if (key->shift) {
            if (Status status = injector.SendKey(kVkShift, false); !status) return status;
        }
        Status status = Press(injector, false, key->vk);
        // Shift is released even when the key press failed, so it is not left held; the key's
        // failure is reported ahead of a failure of the release.
        if (key->shift) {
            Status release = injector.SendKey(kVkShift, true);
            if (status && !release) status = release;
        }
        if (!status) return status;
    }
    return Status::Ok();
}

std::u16string WebsiteAddress(std::u16string_view desc) {
    if (desc.empty() || desc.find(u"www.") != std::u16string_view::npos) {
        return std::u16string(desc);
    }
    return u"www." + std::u16string(desc);
}

ActionIdResolution ResolveActionId(uint8_t reported,
                                   const std::vector<KeyAssignment>& assignments) {
    ActionIdResolution result;
    for (const auto& a : assignments) {
        // Only computer-side kinds with a positive id take part.
        if (!IsComputerAction(a.macrotype) || a.macrovalue <= 0) continue;
        if ((a.macrovalue & 0xFF) != reported) continue;
        // A second, different id with the same low byte marks the result ambiguous, while repeats
        // of one id do not. Reported 5 against ids 5 and 261 (261 & 0xFF is 5) yields 261,
        // ambiguous.
        if (result.id != 0 && result.id != a.macrovalue) result.ambiguous = true;
        if (a.macrovalue > result.id) result.id = a.macrovalue;
    }
    if (result.id == 0) result.id = reported;
    return result;
}

KeyActionOutcome RunKeyAction(int value, const KeyActionServices& services) {
    KeyActionOutcome outcome;
    // Without a store nothing can be looked up, so the outcome carries only the failure.
    if (services.store == nullptr) {
        outcome.status = Status::Fail("no store");
        return outcome;
    }
    const auto row = services.store->ReadKeyOtherData(value);
    if (!row) {
        outcome.status = row.status();
        return outcome;
    }
    // A missing row leaves the outcome at type 0 with an Ok status, and nothing runs.
    if (!row->has_value()) return outcome;
    const std::u16string& desc = (*row)->desc;
    const std::u16string& param = (*row)->param;
    const int type = (*row)->type;
    outcome.type = type;
    // Shared by the program and address kinds: it records the target, opens it through
    // services.open if set or TryShellOpen otherwise, and adds context to a failure.
    const auto open = [&](const std::u16string& target) {
        outcome.target = target;
        const std::string utf8 = Utf16ToUtf8(target);
        const Status opened = services.open ? services.open(utf8) : TryShellOpen(utf8);
        if (!opened) outcome.status = opened.WithContext("cannot open " + utf8);
    };
    switch (static_cast<KeyFunctionKind>(type)) {
        case KeyFunctionKind::kRunApplication: {
            outcome.target = param;
            const std::string path = Utf16ToUtf8(param);
            // The error_code overload keeps exists from throwing; a check that cannot be made
            // returns false and is reported as a missing program.
            std::error_code error;
            if (path.empty()) {
                outcome.status = Status::Fail("the key names no program to start");
            } else if (!std::filesystem::exists(path, error)) {
                outcome.status = Status::Fail("the program " + path + " does not exist");
            } else if (IsDesktopEntryPath(path)) {
                // A desktop entry that yields no command fails with that status. Otherwise the
                // command goes to services.start or StartDetached, and any failure gets the path
                // as context.
                const auto command = DesktopEntryCommand(path);
                outcome.status = !command         ? command.status()
                                 : services.start ? services.start(*command)
                                                  : StartDetached(*command);
                if (!outcome.status)
                    outcome.status = outcome.status.WithContext("cannot start " + path);
            } else {
                open(param);
            }
            break;
        }
        case KeyFunctionKind::kOpenWebsite:
            open(WebsiteAddress(desc));
            break;
        case KeyFunctionKind::kTypeText:
            outcome.target = desc;
            // An empty text types nothing and succeeds.
            if (desc.empty()) break;
            // A known reason that typing cannot work fails first, then the type callback is tried,
            // then the injector.
            if (!services.typing_unavailable.empty()) {
                outcome.status = Status::Fail(services.typing_unavailable);
            } else if (services.type) {
                outcome.status = services.type(desc);
            } else if (services.injector == nullptr) {
                outcome.status = Status::Fail("no way to type text");
            } else {
                outcome.status = TypeTextInput(desc, *services.injector);
            }
            break;
        case KeyFunctionKind::kSwitchProfile:
            outcome.target = param;
            // The parameter holds the profile number as decimal text, as ApplyCustomKey writes it.
            outcome.switch_to_profile = ParseDecimalText(param);
            break;
        default:
            break;
    }
    return outcome;
}

KeyActionOutcome RunReportedKeyAction(uint8_t reported, int key_profile,
                                      const KeyActionServices& services) {
    std::vector<KeyAssignment> all;
    // Without a store the list stays empty, the reported byte is used as the id, and RunKeyAction
    // then fails with "no store".
    if (services.store != nullptr) {
        // Both layers are gathered, because an action id may sit on either one.
        for (const int layer : {0, 1}) {
            auto keys = services.store->ReadKeys(key_profile, layer);
            if (!keys) {
                // Without the profile's keys the reported byte cannot be told apart: nothing
                // runs rather than perhaps the wrong action.
                KeyActionOutcome outcome;
                outcome.status = keys.status();
                return outcome;
            }
            all.insert(all.end(), keys->begin(), keys->end());
        }
    }
    return RunKeyAction(ResolveActionId(reported, all).id, services);
}

}  // namespace brevant
