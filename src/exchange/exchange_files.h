// Exchange files: a key profile, a custom light, a custom light mode or a macro as an XML file
// (UTF-8, one root with an info element and a list of "item" elements, every value an
// attribute), written and read through XmlDocument, and the store operations that export an
// item to such a file and import one back as a new item.
//
// The formats:
//   <profile>         <profileinfo name/>  <keyitems>   item: key_value fnlayer layoutkeyvalue
//                                                             layoutkeydesc macro_type macro_value
//                                                             macro_2value macro_3value macro_desc
//   <customlight>     <lightinfo name speed/>  <keyinfo> item: keycode lightmode rgbvalue type
//   <customlightmode> <lightinfo name brightness/> <keyinfo> item: keycode rgbvalue type
//   <macro>           <macroinfo name times type delaytime/> <macroitems> item: desc type value
// Numbers are signed decimal; a missing attribute or one without leading digits reads as 0.
//
// A key item whose function refers to something of the database it came from (a macro, or an
// action text row of kinds 8 to 11) carries that function itself in attributes that a reader
// without them ignores: macro_name (kind 3); action_text, action_param (kinds 8 to 11, the
// program's path for kind 8); switch_to, or switch_to_self="1", for kind 11. Its macro_value is
// written as 0, so that no reader binds the key to whatever that number names elsewhere.
//
// An import checks every value with the rules the window and brevantctl apply, and bounds what a
// file may hold to what a keyboard can use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/config_records.h"

namespace brevant {

class ConfigStore;
struct KeyboardLayout;

enum class ExchangeKind : int {
    kProfile = 1,
    kCustomLight = 2,
    kLightMode = 3,
    kMacro = 4,
};

// "profile", "customlight", "lightmode", "macro"; nullopt for anything else.
std::optional<ExchangeKind> ExchangeKindNamed(std::string_view name);
// The root element's name: "profile", "customlight", "customlightmode", "macro".
std::u16string_view ExchangeRootName(ExchangeKind kind);
// What a person calls the kind: "profile", "custom light", "light mode", "macro".
const char* ExchangeKindNoun(ExchangeKind kind);

// What a file may hold: every key usage (1 to 255) on both layers, a light entry per key, the
// steps one macro can have inside the keyboard's macro budget, texts of bounded length.
inline constexpr int kMaxExchangeKeyItems = 2 * 255;
inline constexpr int kMaxExchangeLightItems = 255;
int MaxExchangeMacroSteps();
inline constexpr size_t kMaxExchangeTextChars = 1024;  // names, key texts, step texts
inline constexpr size_t kMaxExchangePathChars = 4096;  // the program of a kind 8 key
// The largest file of the kind that holds no more than the limits above (every text at its
// longest, written with the widest character references). Larger files are refused unread.
size_t MaxExchangeFileBytes(ExchangeKind kind);

// The function of a key item that refers to something outside the file, carried by what it is.
// kind 3: text is the macro's name. Kinds 8 to 10: text is what the key shows (the program's
// file name, the address, the text to type), param the program's path for 8. Kind 11: text is
// what the key shows, param the name of the profile it switches to, or switch_to_self when that
// is the exported profile itself.
struct CarriedFunction {
    std::u16string text;
    std::u16string param;
    bool switch_to_self = false;

    bool operator==(const CarriedFunction&) const = default;
};

// One item as a file holds it. Only the fields of its kind are used: keys (profile), value and
// colours (custom light: speed; light mode: brightness), playback and steps (macro: play_times,
// delay_type and delay_time of playback). Ids and record indexes are not part of a file.
struct ExchangeItem {
    ExchangeKind kind = ExchangeKind::kProfile;
    std::u16string name;
    int value = 0;
    std::vector<KeyAssignment> keys;
    std::vector<CarriedFunction> functions;  // one per key, empty for kinds without a reference
    std::vector<CustomRgbRecord> colours;
    MacroInfo playback;
    std::vector<MacroStep> steps;

    bool operator==(const ExchangeItem&) const = default;
};

// The file's text: the declaration, the root, the info element and one "item" per record, in
// the order given.
std::u16string ExchangeText(const ExchangeItem& item);

// Reads an item of `kind` from a document's text. Fails, saying what is wrong, when the text is
// not well-formed XML (a cut-off file), when its root is not the kind's root (another kind's
// file, or some other XML file), when the info element is missing, or when it lists more items
// than the kind's limit.
Result<ExchangeItem> ParseExchangeText(ExchangeKind kind, std::u16string_view text);
// The same from a file (any encoding XmlDocument reads); a file that cannot be read says why.
// Only a regular file no larger than MaxExchangeFileBytes(kind) is read.
Result<ExchangeItem> ReadExchangeFile(ExchangeKind kind, const std::string& path);

// "<name>-<tick>.xml": characters that cannot stand in a file name here or on other systems
// (/ \ : * ? " < > | and control characters) become '_'; characters that show nothing or
// reorder the text around them (bidirectional controls such as the right-to-left override,
// zero-width and other format characters, unpaired surrogates) are left out; blanks and dots
// at either end are dropped, so the file is neither hidden nor named after its folder; a name
// left empty becomes "item". A long name is shortened so that the whole file name fits 255
// bytes. tick is printed as a signed 32-bit number, as the millisecond counter it comes from
// wraps.
std::string ExchangeFileName(std::u16string_view shown_name, int32_t tick);

// Milliseconds since the system started as a signed 32-bit number (it wraps after 24.8 days),
// the number that tells apart the files exported from one item.
int32_t ExchangeTick();

// The item with this id as the store has it. shown_name is the name the list shows: custom
// lights and light modes are written with it, profiles and macros with their stored names.
// An id without a row fails with kNotFound.
Result<ExchangeItem> ReadExchangeItem(ConfigStore& store, ExchangeKind kind, int id,
                                      std::u16string_view shown_name);

// Writes the item to "<folder>/<ExchangeFileName>" through a temporary file beside it, so an
// existing file is never left half written. Returns the path written.
Result<std::string> ExportItem(ConfigStore& store, ExchangeKind kind, int id,
                               std::u16string_view shown_name, const std::string& folder,
                               int32_t tick);

// What an import added, and what of the file it left out (one line per key or entry: which one
// and why).
struct ImportedItem {
    int id = 0;
    std::u16string name;
    std::vector<std::string> left_out;
};

// Adds the item as a new row (lights and light modes under config_profile) with everything it
// holds, in one transaction: on any failure nothing of it is stored. Key items without a key
// or a function and custom light items with light mode 0 store nothing; a light mode's items
// are stored with light mode 1; macro steps get record indexes in file order; a key or light
// entry listed twice keeps its last function.
//
// Refused whole (nothing added, kInvalidArgument saying which value): a name or text that is
// too long, more items than the kind's limit, a custom light speed or light mode brightness
// out of range, a macro's playback or any of its steps out of range (a macro without one of
// its steps would play something else). Left out, each named in left_out: a key item whose
// values the key rules refuse, a light entry with a key or effect or colour out of range, and a
// key whose macro, action or profile the file does not carry or this database does not have
// (a macro or profile is found by its name, and only when exactly one has it). A key never
// refers to a macro, action or profile other than the one the file describes. With a layout,
// a key this keyboard cannot give a function (no place in its key table, or an Fn-layer key
// it keeps for itself) is left out too.
Result<ImportedItem> StoreExchangeItem(ConfigStore& store, const ExchangeItem& item,
                                       int config_profile,
                                       const KeyboardLayout* layout = nullptr);

// A copy of a stored item as a new row (the macro list's paste): ReadExchangeItem, then
// StoreExchangeItem, so the copy is whole or nothing of it is stored.
Result<ImportedItem> DuplicateItem(ConfigStore& store, ExchangeKind kind, int id,
                                   int config_profile);

// ReadExchangeFile, then StoreExchangeItem.
Result<ImportedItem> ImportFile(ConfigStore& store, ExchangeKind kind, const std::string& path,
                                int config_profile, const KeyboardLayout* layout = nullptr);

}  // namespace brevant
