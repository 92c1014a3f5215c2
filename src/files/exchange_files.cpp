/*
 * Moves configuration items between the store and XML exchange files. Export runs
 * ReadExchangeItem, then ExchangeText, then XmlDocument::SaveFile under a name built by
 * ExchangeFileName. Import runs ReadExchangeFile and ParseDocument, then StoreExchangeItem, which
 * writes the new rows under the store's lock inside one transaction guard. LayoutOf is the one
 * table of element names per kind, and both the writer and the reader use it, so the two sides
 * agree on the format. XmlDocument is driven through a cursor that FindElement, EnterElement,
 * LeaveElement and ResetCursor move, so the order of those calls decides which element each
 * attribute call touches.
 */
#include "files/exchange_files.h"

#include <time.h>

#include <mutex>

#include "files/number_text.h"
#include "files/xml_document.h"
#include "platform/utf.h"
#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

namespace {

// ExchangeText puts this ahead of the root, so every exported file starts with a UTF-8 declaration
// followed by CRLF.
constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr int kDefaultSpeedOrBrightness = 10;
// StoreExchangeItem gives this light mode to every imported light-mode colour record, since that
// format carries no lightmode attribute.
constexpr int kImportedModeLightMode = 1;
// StoreExchangeItem sets this colour type on every imported colour record of both light kinds,
// whatever the file held.
constexpr int kImportedColourType = 1;
// Limit in bytes for a whole exported file name, the "-<tick>.xml" suffix included.
constexpr size_t kMaxFileNameBytes = 255;

// Element names of one kind's format: the root, the info element that holds the name and settings,
// and the element that holds the "item" list.
struct Layout {
    std::u16string_view root;
    std::u16string_view info;
    std::u16string_view list;
};

// The fallback after the switch covers values outside the four enumerators and gives the profile
// layout.
Layout LayoutOf(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::kProfile:
            return {u"profile", u"profileinfo", u"keyitems"};
        case ExchangeKind::kCustomLight:
            return {u"customlight", u"lightinfo", u"keyinfo"};
        case ExchangeKind::kLightMode:
            return {u"customlightmode", u"lightinfo", u"keyinfo"};
        case ExchangeKind::kMacro:
            return {u"macro", u"macroinfo", u"macroitems"};
    }
    return {u"profile", u"profileinfo", u"keyitems"};
}

// Decimal text for an attribute value, so -5 becomes u"-5".
std::u16string Num(int value) {
    return Utf8ToUtf16(std::to_string(value));
}

// Reads an attribute of the element at the cursor as a decimal number.
int ReadInt(const XmlDocument& doc, std::u16string_view name) {
    return ParseDecimalText(doc.GetAttribute(name));
}

// The detail of the log's first "file_error" entry: the system's text for what went wrong.
std::string FileErrorText(const std::u16string& log) {
    constexpr std::u16string_view kName = u"file_error";
    size_t at = 0;
    // Walks the log one line at a time. at steps past each '\n', so a last line without one is
    // still examined.
    while (at < log.size()) {
        size_t end = log.find(u'\n', at);
        if (end == std::u16string::npos) end = log.size();
        std::u16string_view line(log.data() + at, end - at);
        // A trailing '\r' from CRLF text is dropped, so it cannot be taken for the end of the
        // detail.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        // Only the start of the line is compared with the name.
        if (line.substr(0, kName.size()) == kName) {
            // Drops the name and the one separator after it. min keeps a bare "file_error" line
            // from being cut past its end. For example, "file_error No such file 2" becomes "No
            // such file 2", and then "No such file".
            line.remove_prefix(std::min(line.size(), kName.size() + 1));
            // The detail ends with the error number.
            const size_t blank = line.rfind(u' ');
            if (blank != std::u16string_view::npos) line = line.substr(0, blank);
            return Utf16ToUtf8(line);
        }
        at = end + 1;
    }
    // Returned when no line matches, an empty log included.
    return "unknown error";
}

// Appends one "item" element per record to the list element the cursor is inside. Each
// SetAttribute that follows an AddElement applies to the element just added.
void WriteItems(XmlDocument& doc, const ExchangeItem& item) {
    const auto set = [&doc](std::u16string_view name, int value) {
        doc.SetAttribute(name, Num(value));
    };
    switch (item.kind) {
        case ExchangeKind::kProfile:
            for (const KeyAssignment& k : item.keys) {
                doc.AddElement(u"item");
                set(u"key_value", k.keyvalue);
                set(u"fnlayer", k.fnlayer);
                set(u"layoutkeyvalue", k.layoutkeyvalue);
                doc.SetAttribute(u"layoutkeydesc", k.layoutkeydesc);
                set(u"macro_type", k.macrotype);
                set(u"macro_value", k.macrovalue);
                set(u"macro_2value", k.macro2value);
                set(u"macro_3value", k.macro3value);
                doc.SetAttribute(u"macro_desc", k.macrodesc);
            }
            break;
        case ExchangeKind::kCustomLight:
            for (const CustomRgbRecord& c : item.colours) {
                doc.AddElement(u"item");
                set(u"keycode", c.keycode);
                set(u"lightmode", c.light_mode);
                set(u"rgbvalue", c.rgbvalue);
                set(u"type", c.light_type);
            }
            break;
        // The light-mode format writes no lightmode attribute, because import gives every one of
        // its records the same light mode.
        case ExchangeKind::kLightMode:
            for (const CustomRgbRecord& c : item.colours) {
                doc.AddElement(u"item");
                set(u"keycode", c.keycode);
                set(u"rgbvalue", c.rgbvalue);
                set(u"type", c.light_type);
            }
            break;
        case ExchangeKind::kMacro:
            for (const MacroStep& s : item.steps) {
                doc.AddElement(u"item");
                doc.SetAttribute(u"desc", s.desc);
                set(u"type", s.type);
                set(u"value", s.value);
            }
            break;
    }
}

// Turns the "item" element at the cursor into one record and appends it to the vector of the
// item's kind.
void ReadItem(const XmlDocument& doc, ExchangeItem& item) {
    switch (item.kind) {
        case ExchangeKind::kProfile: {
            KeyAssignment k;
            k.keyvalue = ReadInt(doc, u"key_value");
            k.fnlayer = ReadInt(doc, u"fnlayer");
            k.layoutkeyvalue = ReadInt(doc, u"layoutkeyvalue");
            k.layoutkeydesc = doc.GetAttribute(u"layoutkeydesc");
            k.macrotype = ReadInt(doc, u"macro_type");
            k.macrovalue = ReadInt(doc, u"macro_value");
            k.macro2value = ReadInt(doc, u"macro_2value");
            k.macro3value = ReadInt(doc, u"macro_3value");
            k.macrodesc = doc.GetAttribute(u"macro_desc");
            item.keys.push_back(std::move(k));
            break;
        }
        case ExchangeKind::kCustomLight: {
            CustomRgbRecord c;
            c.keycode = ReadInt(doc, u"keycode");
            c.light_mode = ReadInt(doc, u"lightmode");
            c.rgbvalue = ReadInt(doc, u"rgbvalue");
            c.light_type = ReadInt(doc, u"type");
            item.colours.push_back(c);
            break;
        }
        case ExchangeKind::kLightMode: {
            CustomRgbRecord c;
            c.keycode = ReadInt(doc, u"keycode");
            c.rgbvalue = ReadInt(doc, u"rgbvalue");
            c.light_type = ReadInt(doc, u"type");
            item.colours.push_back(c);
            break;
        }
        case ExchangeKind::kMacro: {
            MacroStep s;
            s.desc = doc.GetAttribute(u"desc");
            s.type = ReadInt(doc, u"type");
            s.value = ReadInt(doc, u"value");
            item.steps.push_back(std::move(s));
            break;
        }
    }
}

// Parses the text, checks the root, reads the info element and then the list. Failure comes only
// from unparsable text, a wrong root or a missing info element. A missing list, or a list without
// items, gives an item with empty vectors.
Result<ExchangeItem> ParseDocument(ExchangeKind kind, XmlDocument& doc) {
    const Layout layout = LayoutOf(kind);
    const std::string noun = ExchangeKindNoun(kind);
    if (!doc.Parse()) {
        return Result<ExchangeItem>::Fail(
            "the file is not a complete XML document (it may be cut off or damaged)");
    }
    // On a wrong root, the cursor goes back to the top and the first element of any name is found,
    // so the message can say what the file holds. An example is "the file is not a macro file (it
    // holds <profile>)".
    if (!doc.FindElement(layout.root)) {
        doc.ResetCursor();
        std::string found;
        if (doc.FindElement(u"")) found = " (it holds <" + Utf16ToUtf8(doc.CurrentName()) + ">)";
        return Result<ExchangeItem>::Fail("the file is not a " + noun + " file" + found);
    }
    ExchangeItem item;
    item.kind = kind;
    // The info element must be among the root's children.
    if (!doc.EnterElement() || !doc.FindElement(layout.info)) {
        return Result<ExchangeItem>::Fail("the " + noun + " file has no <" +
                                          Utf16ToUtf8(layout.info) + "> element");
    }
    item.name = doc.GetAttribute(u"name");
    switch (kind) {
        case ExchangeKind::kProfile:
            break;
        case ExchangeKind::kCustomLight:
            item.value = ReadInt(doc, u"speed");
            break;
        case ExchangeKind::kLightMode:
            item.value = ReadInt(doc, u"brightness");
            break;
        case ExchangeKind::kMacro:
            // The macro's playback name is taken from the info name, just as ReadExchangeItem sets
            // item.name from playback.name.
            item.playback.name = item.name;
            item.playback.play_times = ReadInt(doc, u"times");
            item.playback.delay_type = ReadInt(doc, u"type");
            item.playback.delay_time = ReadInt(doc, u"delaytime");
            break;
    }
    // The list is looked for among the root's children from the first one on.
    doc.ResetCursor();
    // The return values are ignored because these same two steps already succeeded on this
    // document above.
    doc.FindElement(layout.root);
    doc.EnterElement();
    // A missing list element is not an error; the item then simply has no records.
    if (doc.FindElement(layout.list) && doc.EnterElement()) {
        while (doc.FindElement(u"item")) ReadItem(doc, item);
    }
    return item;
}

}  // namespace

// "lightmode" is accepted here although that kind's root element is "customlightmode", so these
// names are not root names.
std::optional<ExchangeKind> ExchangeKindNamed(std::string_view name) {
    if (name == "profile") return ExchangeKind::kProfile;
    if (name == "customlight") return ExchangeKind::kCustomLight;
    if (name == "lightmode") return ExchangeKind::kLightMode;
    if (name == "macro") return ExchangeKind::kMacro;
    return std::nullopt;
}

std::u16string_view ExchangeRootName(ExchangeKind kind) {
    return LayoutOf(kind).root;
}

const char* ExchangeKindNoun(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::kProfile:
            return "profile";
        case ExchangeKind::kCustomLight:
            return "custom light";
        case ExchangeKind::kLightMode:
            return "light mode";
        case ExchangeKind::kMacro:
            return "macro";
    }
    return "item";
}

// Builds a new document. The list element is added while the cursor is still inside the root,
// after the info element, so it becomes the info element's sibling. The two LeaveElement calls
// match the two EnterElement calls before Text is taken.
std::u16string ExchangeText(const ExchangeItem& item) {
    const Layout layout = LayoutOf(item.kind);
    XmlDocument doc;
    doc.SetText(kDeclaration);
    doc.AddElement(layout.root);
    doc.EnterElement();
    doc.AddElement(layout.info);
    doc.SetAttribute(u"name", item.name);
    switch (item.kind) {
        case ExchangeKind::kProfile:
            break;
        case ExchangeKind::kCustomLight:
            doc.SetAttribute(u"speed", Num(item.value));
            break;
        case ExchangeKind::kLightMode:
            doc.SetAttribute(u"brightness", Num(item.value));
            break;
        case ExchangeKind::kMacro:
            doc.SetAttribute(u"times", Num(item.playback.play_times));
            doc.SetAttribute(u"type", Num(item.playback.delay_type));
            doc.SetAttribute(u"delaytime", Num(item.playback.delay_time));
            break;
    }
    doc.AddElement(layout.list);
    doc.EnterElement();
    WriteItems(doc, item);
    doc.LeaveElement();
    doc.LeaveElement();
    return doc.Text();
}

// Works on text in memory and touches no file.
Result<ExchangeItem> ParseExchangeText(ExchangeKind kind, std::u16string_view text) {
    XmlDocument doc;
    doc.SetText(text);
    return ParseDocument(kind, doc);
}

// A load failure reports the path and the system's text taken from the load log. A parse failure
// is prefixed with the path, for example "/x/a.xml: the file is not a profile file".
Result<ExchangeItem> ReadExchangeFile(ExchangeKind kind, const std::string& path) {
    XmlDocument doc;
    std::u16string log;
    if (!doc.LoadFile(path, &log)) {
        return Result<ExchangeItem>::Fail("cannot read " + path + ": " + FileErrorText(log));
    }
    auto item = ParseDocument(kind, doc);
    if (!item) return Result<ExchangeItem>::Fail(path + ": " + item.reason());
    return item;
}

// Example: u"My: key" with tick -12 gives "My_ key--12.xml", since the suffix is "-" and then
// "-12.xml".
std::string ExchangeFileName(std::u16string_view shown_name, int32_t tick) {
    std::u16string safe;
    safe.reserve(shown_name.size());
    for (char16_t c : shown_name) {
        // Each forbidden UTF-16 unit is replaced by exactly one '_', so safe has as many units as
        // shown_name.
        const bool forbidden = c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' ||
                               c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
                               c == u'|';
        safe.push_back(forbidden ? u'_' : c);
    }
    const std::string suffix = "-" + std::to_string(tick) + ".xml";
    std::string name = Utf16ToUtf8(safe);
    // With tick 123 the suffix "-123.xml" is 8 bytes, so at most 247 bytes of the name are kept.
    // name[keep] is the first byte dropped. If it is a continuation byte, keep moves back until
    // the whole character it belongs to is dropped too.
    if (name.size() + suffix.size() > kMaxFileNameBytes) {
        size_t keep = kMaxFileNameBytes - suffix.size();
        // Never cut a UTF-8 sequence: step back over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return name + suffix;
}

// CLOCK_BOOTTIME also counts time spent in suspend. The milliseconds are built from whole seconds
// and the nanosecond remainder.
int32_t ExchangeTick() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    // Only the low 32 bits are kept and then read as signed, so 2^31 ms gives INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

// Each kind first reads its head row. A failed read passes its status on. An empty optional means
// there is no such row and gives kNotFound. Only after that are the records read.
Result<ExchangeItem> ReadExchangeItem(ConfigStore& store, ExchangeKind kind, int id,
                                      std::u16string_view shown_name) {
    using R = Result<ExchangeItem>;
    const std::string noun = ExchangeKindNoun(kind);
    const auto notFound = [&] {
        return R::Fail(ErrorCode::kNotFound, "there is no " + noun + " " + std::to_string(id));
    };
    ExchangeItem item;
    item.kind = kind;
    switch (kind) {
        case ExchangeKind::kProfile: {
            auto name = store.ReadProfileName(id);
            if (!name) return R::Fail(name.status());
            if (!name->has_value()) return notFound();
            item.name = **name;
            // Layers 0 and 1 are read in that order and joined into one list. The fnlayer field of
            // each record tells them apart in the file.
            for (int layer : {0, 1}) {
                auto keys = store.ReadKeys(id, layer);
                if (!keys) return R::Fail(keys.status());
                item.keys.insert(item.keys.end(), keys->begin(), keys->end());
            }
            break;
        }
        case ExchangeKind::kCustomLight: {
            auto speed = store.ReadCustomLightSpeed(id);
            if (!speed) return R::Fail(speed.status());
            if (!speed->has_value()) return notFound();
            item.name = shown_name;
            item.value = **speed;
            auto colours = store.ReadCustomRgbs(id);
            if (!colours) return R::Fail(colours.status());
            item.colours = std::move(*colours);
            break;
        }
        case ExchangeKind::kLightMode: {
            auto brightness = store.ReadCustomLightModeBrightness(id);
            if (!brightness) return R::Fail(brightness.status());
            if (!brightness->has_value()) return notFound();
            item.name = shown_name;
            item.value = **brightness;
            auto colours = store.ReadCustomModeRgbs(id);
            if (!colours) return R::Fail(colours.status());
            item.colours = std::move(*colours);
            break;
        }
        case ExchangeKind::kMacro: {
            auto macro = store.ReadMacro(id);
            if (!macro) return R::Fail(macro.status());
            if (!macro->has_value()) return notFound();
            item.playback = **macro;
            item.name = item.playback.name;
            auto steps = store.ReadMacroSteps(id);
            if (!steps) return R::Fail(steps.status());
            item.steps = std::move(*steps);
            break;
        }
    }
    return item;
}

// Reads the item, builds the path and saves the text. A '/' is added between the folder and the
// name only when the folder does not already end with one.
Result<std::string> ExportItem(ConfigStore& store, ExchangeKind kind, int id,
                               std::u16string_view shown_name, const std::string& folder,
                               int32_t tick) {
    auto item = ReadExchangeItem(store, kind, id, shown_name);
    if (!item) return Result<std::string>::Fail(item.status());
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += ExchangeFileName(shown_name, tick);
    XmlDocument doc;
    doc.SetText(ExchangeText(*item));
    std::u16string log;
    if (!doc.SaveFile(path, &log)) {
        return Result<std::string>::Fail("cannot write " + path + ": " + FileErrorText(log));
    }
    return path;
}

Result<int> StoreExchangeItem(ConfigStore& store, const ExchangeItem& item, int config_profile) {
    // Text for the store's error messages, for example: import the macro "Fire".
    const std::string action = std::string("import the ") + ExchangeKindNoun(item.kind) + " \"" +
                               Utf16ToUtf8(item.name) + "\"";
    // The store's lock is held for the whole import, so no other store call runs in between these
    // rows.
    std::lock_guard guard(store.lock());
    SQLiteDB& db = store.connection();
    const std::string path = store.database_path();
    // One transaction for the item and all it holds. When the connection is already inside a
    // transaction of the caller, that one's commit or rollback decides.
    SQLiteAutoTransaction transaction(&db);
    // Fails before any row is written when the guard could not begin its transaction.
    if (Status begun = internal::CheckBegun(transaction, db, action, path); !begun) {
        return Result<int>::Fail(begun);
    }
    Status status = Status::Ok();
    int id = 0;
    // Keeps the new row's id, or keeps the failing status and returns false, and then the case
    // stops.
    const auto created = [&](const Result<int>& added) {
        if (!added) {
            status = added.status();
            return false;
        }
        id = *added;
        return true;
    };
    switch (item.kind) {
        case ExchangeKind::kProfile: {
            KeyProfile profile;
            profile.name = item.name;
            profile.type = kKeyProfileUser;
            if (!created(store.WriteNewProfile(profile))) break;
            // key is a copy, so resetting its ids leaves the item unchanged.
            for (KeyAssignment key : item.keys) {
                // An assignment that lacks a key value or a macro value is skipped.
                if (key.keyvalue == 0 || key.macrovalue == 0) continue;
                key.key_id = 0;
                key.profile = id;
                auto written = store.WriteKey(key);
                if (!written) {
                    status = written.status();
                    // This break leaves only the loop. The switch's own break follows, and status
                    // carries the failure out.
                    break;
                }
            }
            break;
        }
        case ExchangeKind::kCustomLight: {
            if (!created(store.WriteNewCustomLight(config_profile, item.name))) break;
            status = store.WriteCustomLightSpeed(id, item.value);
            if (!status) break;
            std::vector<CustomRgbRecord> records;
            for (CustomRgbRecord c : item.colours) {
                if (c.light_mode == 0) continue;
                c.customrgb_id = 0;
                c.customlight_id = id;
                c.colortype = kImportedColourType;
                records.push_back(c);
            }
            // WriteCustomRgbs is called only when at least one record survived the filter.
            if (!records.empty()) status = store.WriteCustomRgbs(records);
            break;
        }
        case ExchangeKind::kLightMode: {
            if (!created(store.WriteNewCustomLightMode(config_profile, item.name))) break;
            status = store.WriteCustomLightModeBrightness(id, item.value);
            if (!status) break;
            std::vector<CustomRgbRecord> records;
            for (CustomRgbRecord c : item.colours) {
                c.customrgb_id = 0;
                c.customlight_id = id;
                c.light_mode = kImportedModeLightMode;
                c.colortype = kImportedColourType;
                // A key listed twice keeps its last colour, as one entry per key is kept.
                std::erase_if(records,
                              [&](const CustomRgbRecord& r) { return r.keycode == c.keycode; });
                records.push_back(c);
            }
            // Called even when the list is empty.
            status = store.ReplaceCustomModeRgbs(id, records);
            break;
        }
        case ExchangeKind::kMacro: {
            MacroInfo info = item.playback;
            info.macro_id = 0;
            info.name = item.name;
            if (!created(store.WriteNewMacro(info))) break;
            std::vector<MacroStep> steps;
            for (size_t i = 0; i < item.steps.size(); ++i) {
                MacroStep s = item.steps[i];
                s.record_id = 0;
                s.macro_id = id;
                // The record index is the step's 0-based position in the file.
                s.record_index = static_cast<int>(i);
                steps.push_back(std::move(s));
            }
            if (!steps.empty()) status = store.WriteMacroSteps(steps);
            break;
        }
    }
    // With no active transaction there is nothing to finish here, so the write status is returned
    // as it is.
    if (!transaction.active()) {
        if (!status) return Result<int>::Fail(status);
        return id;
    }
    // FinishWriteStatus receives the write status, and its result decides the outcome of the
    // import.
    status = internal::FinishWriteStatus(transaction, db, status, action, path);
    if (!status) return Result<int>::Fail(status);
    return id;
}

// Nothing is stored when the file fails to read or parse. The name returned is the one held in the
// file.
Result<ImportedItem> ImportFile(ConfigStore& store, ExchangeKind kind, const std::string& path,
                                int config_profile) {
    auto item = ReadExchangeFile(kind, path);
    if (!item) return Result<ImportedItem>::Fail(item.status());
    auto id = StoreExchangeItem(store, *item, config_profile);
    if (!id) return Result<ImportedItem>::Fail(id.status());
    return ImportedItem{*id, item->name};
}

}  // namespace brevant
