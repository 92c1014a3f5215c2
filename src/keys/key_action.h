// What the program does when the keyboard reports a key whose function the computer carries out:
// start a program, open an address, type a text, or switch the key profile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_injector.h"
#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;

// The key a US keyboard types a character with: its virtual-key code and whether Shift is held.
struct CharacterKey {
    uint8_t vk = 0;
    bool shift = false;
};
// nullopt for characters that no US key types.
std::optional<CharacterKey> UsKeyForCharacter(char16_t c);

// Types the text unit by unit: characters from 256 on, and those typed with a letter, digit or
// shifted digit key, go as Unicode input (press and release); blanks, Tab, Enter, Backspace and
// punctuation go as their key (with Shift around it when needed). A character that no key types
// goes as Unicode input too. Stops at the first input that fails and says why.
Status TypeTextInput(std::u16string_view text, KeyInjector& injector);

// The address OpenWebsite opens: "www." in front unless the text holds "www." or is empty.
std::u16string WebsiteAddress(std::u16string_view desc);

// The keyboard reports only the low byte of an action id. The id is found among the kind 8 to 11
// assignments of the current key profile (both layers) whose id has that low byte: one match is
// the id; among several the highest (the newest action); with none, the reported byte itself.
struct ActionIdResolution {
    int id = 0;
    bool ambiguous = false;  // more than one id had that low byte
};
ActionIdResolution ResolveActionId(uint8_t reported, const std::vector<KeyAssignment>& assignments);

struct KeyActionServices {
    ConfigStore* store = nullptr;
    KeyInjector* injector = nullptr;  // for TypeText, when `type` is not set
    // Types the text another way (the window hands it to its typing thread).
    std::function<Status(const std::u16string&)> type;
    // Why typed text would not reach the user's programs (a Wayland session); empty where it
    // does. TypeText then fails with this reason.
    std::string typing_unavailable;
    // Opens an address, a document or an executable file (TryShellOpen by default).
    std::function<Status(const std::string&)> open;
    // Starts a command line (StartDetached by default): a desktop entry's Exec.
    std::function<Status(const std::vector<std::string>&)> start;
};

struct KeyActionOutcome {
    int type = 0;               // the t_key_otherdata type; 0 when there is no row
    std::u16string target;      // the path, address or text acted on
    int switch_to_profile = 0;  // SwitchProfile: the key profile to select
    Status status = Status::Ok();
};

// Carries out the action stored under the id (t_key_otherdata). No row, or another type, does
// nothing; a store that cannot be read is an error and nothing runs. RunApplication starts a
// desktop entry file through its Exec line and opens any other path (an executable is started, a
// document opened with its program); a path that does not exist is an error. OpenWebsite opens
// WebsiteAddress(desc). SwitchProfile only returns the profile: the window selects it.
KeyActionOutcome RunKeyAction(int value, const KeyActionServices& services);

// The whole way from a reported byte: resolves it against the key profile's assignments, then
// runs the action.
KeyActionOutcome RunReportedKeyAction(uint8_t reported, int key_profile,
                                      const KeyActionServices& services);

}  // namespace brevant
