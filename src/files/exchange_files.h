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

// One item as a file holds it. Only the fields of its kind are used: keys (profile), value and
// colours (custom light: speed; light mode: brightness), playback and steps (macro: play_times,
// delay_type and delay_time of playback). Ids and record indexes are not part of a file.
struct ExchangeItem {
    ExchangeKind kind = ExchangeKind::kProfile;
    std::u16string name;
    int value = 0;
    std::vector<KeyAssignment> keys;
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
// file, or some other XML file), or when the info element is missing.
Result<ExchangeItem> ParseExchangeText(ExchangeKind kind, std::u16string_view text);
// The same from a file (any encoding XmlDocument reads); a file that cannot be read says why.
Result<ExchangeItem> ReadExchangeFile(ExchangeKind kind, const std::string& path);

// "<name>-<tick>.xml": characters that cannot stand in a file name here or on other systems
// (/ \ : * ? " < > | and control characters) become '_', and a long name is shortened so that
// the whole file name fits 255 bytes. tick is printed as a signed 32-bit number, as the
// millisecond counter it comes from wraps.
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

// Adds the item as a new row (lights and light modes under config_profile) with everything it
// holds, in one transaction: on any failure nothing of it is stored. Key items without a key
// or a function and custom light items with light mode 0 store nothing; a light mode's items
// are stored with light mode 1; macro steps get record indexes in file order. Returns the new
// item's id.
Result<int> StoreExchangeItem(ConfigStore& store, const ExchangeItem& item, int config_profile);

struct ImportedItem {
    int id = 0;
    std::u16string name;
};
// ReadExchangeFile, then StoreExchangeItem.
Result<ImportedItem> ImportFile(ConfigStore& store, ExchangeKind kind, const std::string& path,
                                int config_profile);

}  // namespace brevant
