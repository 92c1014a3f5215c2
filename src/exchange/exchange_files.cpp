/*
 * Turns profiles, custom lights, light modes and macros into XML exchange text and back, and moves
 * them between files and the configuration store. Export reads an item from the store
 * (ReadExchangeItem), writes its text in one pass with ExchangeWriter (ExchangeText) and saves it
 * under a cleaned file name with a tick suffix. Import loads a size-capped file, parses it with
 * ParseDocument and ReadItem, and StoreExchangeItem checks the item and writes it in one
 * transaction. Keys that point at macros, computer actions or profiles travel by name in
 * CarriedFunction entries kept index-aligned with the keys, and are bound to this database's rows
 * again on import. Entries the keyboard cannot take are listed in left_out and do not fail the
 * import; a fault in the item as a whole refuses it.
 */
#include "exchange/exchange_files.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "files/number_text.h"
#include "files/xml_document.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "lighting/custom_light.h"
#include "macros/recorder.h"
#include "platform/utf.h"
#include "protocol/key_function_kind.h"
#include "protocol/light_mode.h"
#include "protocol/macro_image.h"
#include "store/config_store.h"
#include "store/store_internal.h"

namespace brevant {

namespace {

// Ends in CR LF, so ExchangeWriter::Line adds nothing before the root element and the text has no
// blank line after the declaration.
constexpr std::u16string_view kDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr int kDefaultSpeedOrBrightness = 10;
// Every imported light-mode entry gets this light_mode, whatever the file held; the lightmode
// attribute is neither written nor read for that kind.
constexpr int kImportedModeLightMode = 1;
// Every imported colour entry, of either light kind, gets this colortype.
constexpr int kImportedColourType = 1;
// The usual limit on one file-name component, counted in UTF-8 bytes; ExchangeFileName cuts the
// name to fit it together with its suffix.
constexpr size_t kMaxFileNameBytes = 255;

// The three element names of a kind: the root, the info element holding the name and settings, and
// the list of items.
struct Layout {
    std::u16string_view root;
    std::u16string_view info;
    std::u16string_view list;
};

// Custom lights and light modes share their info and list names; only the root tells the two
// apart, so a file of one kind is refused as the other. A value outside the enum falls back to the
// profile names.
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

// Plain decimal text, with a leading '-' for a negative value, e.g. -3 gives u"-3".
std::u16string Num(int value) {
    return Utf8ToUtf16(std::to_string(value));
}

// Each number attribute goes through this one parser, on reading a file and on parsing given text
// alike.
int ReadInt(const XmlDocument& doc, std::u16string_view name) {
    return ParseDecimalText(doc.GetAttribute(name));
}

// The detail of the log's first "file_error" entry: the system's text for what went wrong.
std::string FileErrorText(const std::u16string& log) {
    // Scans the log line by line and accepts LF or CR LF endings; only a line that begins with the
    // name counts.
    constexpr std::u16string_view kName = u"file_error";
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find(u'\n', at);
        if (end == std::u16string::npos) end = log.size();
        std::u16string_view line(log.data() + at, end - at);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (line.substr(0, kName.size()) == kName) {
            // Drops the name and the one character after it, then cuts the text at its last blank,
            // e.g. "<name>:Permission denied 13" gives "Permission denied".
            line.remove_prefix(std::min(line.size(), kName.size() + 1));
            // The detail ends with the error number.
            const size_t blank = line.rfind(u' ');
            if (blank != std::u16string_view::npos) line = line.substr(0, blank);
            return Utf16ToUtf8(line);
        }
        at = end + 1;
    }
    // Given when no line of the log begins with the name.
    return "unknown error";
}

// Builds the text in one pass, in the layout XmlDocument gives (each element on a line of its
// own, no indentation, CR LF between lines), so a large item is written in linear time.
class ExchangeWriter {
  public:
    // Holds a reference only: the string must outlive the writer, and every call appends to it in
    // place.
    explicit ExchangeWriter(std::u16string& out) : out_(out) {}
    // Begin, then any number of Text or Int calls, then End make one self-closing element; Open
    // and Close bracket elements with children.
    void Open(std::u16string_view name) {
        Line();
        out_ += u'<';
        out_ += name;
        out_ += u'>';
    }
    void Close(std::u16string_view name) {
        Line();
        out_ += u"</";
        out_ += name;
        out_ += u'>';
    }
    void Begin(std::u16string_view name) {
        Line();
        out_ += u'<';
        out_ += name;
    }
    // Only the value is escaped; names are written as given, so they must already be valid XML
    // names.
    void Text(std::u16string_view name, std::u16string_view value) {
        out_ += u' ';
        out_ += name;
        out_ += u"=\"";
        out_ += XmlDocument::EscapeValue(value);
        out_ += u'"';
    }
    void Int(std::u16string_view name, int value) { Text(name, Num(value)); }
    void End() { out_ += u"/>"; }

  private:
    // A line break goes before a new element unless the text is empty or already ends with one,
    // giving each element a line of its own.
    void Line() {
        if (!out_.empty() && out_.back() != u'\n') out_ += u"\r\n";
    }
    std::u16string& out_;
};

// Keys of these kinds keep a database id in macrovalue, which means nothing in another database,
// so they travel by name instead.
bool RefersOutside(int macrotype) {
    return macrotype == ToInt(KeyFunctionKind::kMacro) || IsComputerAction(macrotype);
}

// Writes only the element lines of the items; the caller opens and closes the list around them.
void WriteItems(ExchangeWriter& w, const ExchangeItem& item) {
    switch (item.kind) {
        case ExchangeKind::kProfile:
            for (size_t i = 0; i < item.keys.size(); ++i) {
                const KeyAssignment& k = item.keys[i];
                const bool outside = RefersOutside(k.macrotype);
                w.Begin(u"item");
                w.Int(u"key_value", k.keyvalue);
                w.Int(u"fnlayer", k.fnlayer);
                w.Int(u"layoutkeyvalue", k.layoutkeyvalue);
                w.Text(u"layoutkeydesc", k.layoutkeydesc);
                w.Int(u"macro_type", k.macrotype);
                // A number of this database's own means nothing in another one.
                w.Int(u"macro_value", outside ? 0 : k.macrovalue);
                w.Int(u"macro_2value", k.macro2value);
                w.Int(u"macro_3value", k.macro3value);
                w.Text(u"macro_desc", k.macrodesc);
                // The functions vector may be shorter than the keys; a key past its end is written
                // without any name attributes.
                if (outside && i < item.functions.size()) {
                    const CarriedFunction& f = item.functions[i];
                    if (k.macrotype == ToInt(KeyFunctionKind::kMacro)) {
                        if (!f.text.empty()) w.Text(u"macro_name", f.text);
                    } else if (!f.text.empty()) {
                        w.Text(u"action_text", f.text);
                        if (k.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
                            // switch_to_self wins over a profile name: a key that switched to the
                            // exported profile must switch to the imported copy, whatever that
                            // copy is named.
                            if (f.switch_to_self) {
                                w.Int(u"switch_to_self", 1);
                            } else if (!f.param.empty()) {
                                w.Text(u"switch_to", f.param);
                            }
                        } else if (!f.param.empty()) {
                            w.Text(u"action_param", f.param);
                        }
                    }
                }
                w.End();
            }
            break;
        case ExchangeKind::kCustomLight:
            // Custom lights carry each entry's lightmode; light modes leave it out, and on import
            // it is replaced by kImportedModeLightMode.
            for (const CustomRgbRecord& c : item.colours) {
                w.Begin(u"item");
                w.Int(u"keycode", c.keycode);
                w.Int(u"lightmode", c.light_mode);
                w.Int(u"rgbvalue", c.rgbvalue);
                w.Int(u"type", c.light_type);
                w.End();
            }
            break;
        case ExchangeKind::kLightMode:
            for (const CustomRgbRecord& c : item.colours) {
                w.Begin(u"item");
                w.Int(u"keycode", c.keycode);
                w.Int(u"rgbvalue", c.rgbvalue);
                w.Int(u"type", c.light_type);
                w.End();
            }
            break;
        case ExchangeKind::kMacro:
            for (const MacroStep& st : item.steps) {
                w.Begin(u"item");
                w.Text(u"desc", st.desc);
                w.Int(u"type", st.type);
                w.Int(u"value", st.value);
                w.End();
            }
            break;
    }
}

// Caps the number of items a file may list; ParseDocument counts them as it reads. A value outside
// the enum gets 0, so any item refuses the file.
int ItemLimit(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::kProfile:
            return kMaxExchangeKeyItems;
        case ExchangeKind::kCustomLight:
        case ExchangeKind::kLightMode:
            return kMaxExchangeLightItems;
        case ExchangeKind::kMacro:
            return MaxExchangeMacroSteps();
    }
    return 0;
}

// Reads one item element at the cursor and appends it; a missing number attribute is read as
// whatever ParseDecimalText makes of the absent value.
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
            // Pushed for every key, even one of an ordinary kind with an empty function, so that
            // functions[i] always belongs to keys[i] after parsing.
            CarriedFunction f;
            if (k.macrotype == ToInt(KeyFunctionKind::kMacro)) {
                f.text = doc.GetAttribute(u"macro_name");
            } else if (IsComputerAction(k.macrotype)) {
                f.text = doc.GetAttribute(u"action_text");
                if (k.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
                    // Both self and named target are read; Rebind looks at switch_to_self first.
                    f.switch_to_self = ReadInt(doc, u"switch_to_self") == 1;
                    f.param = doc.GetAttribute(u"switch_to");
                } else {
                    f.param = doc.GetAttribute(u"action_param");
                }
            }
            item.keys.push_back(std::move(k));
            item.functions.push_back(std::move(f));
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

// Parse, then root, then info element, then the list; only a missing list is no failure, and it
// yields an item with no entries.
Result<ExchangeItem> ParseDocument(ExchangeKind kind, XmlDocument& doc) {
    const Layout layout = LayoutOf(kind);
    const std::string noun = ExchangeKindNoun(kind);
    if (!doc.Parse()) {
        return Result<ExchangeItem>::Fail(
            "the file is not a complete XML document (it may be cut off or damaged)");
    }
    // The message then names the document's first element when a second search from the top finds
    // one, e.g. "(it holds <macro>)" for a macro file offered as a profile.
    if (!doc.FindElement(layout.root)) {
        doc.ResetCursor();
        std::string found;
        if (doc.FindElement(u"")) found = " (it holds <" + Utf16ToUtf8(doc.CurrentName()) + ">)";
        return Result<ExchangeItem>::Fail("the file is not a " + noun + " file" + found);
    }
    ExchangeItem item;
    item.kind = kind;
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
            // A macro's playback row keeps its own copy of the name, read from the same info
            // element.
            item.playback.name = item.name;
            item.playback.play_times = ReadInt(doc, u"times");
            item.playback.delay_type = ReadInt(doc, u"type");
            item.playback.delay_time = ReadInt(doc, u"delaytime");
            break;
    }
    // The list is looked for among the root's children from the first one on.
    doc.ResetCursor();
    // Without the reset the search would go on from the info element, and a list placed before it
    // would not be found.
    doc.FindElement(layout.root);
    doc.EnterElement();
    if (doc.FindElement(layout.list) && doc.EnterElement()) {
        const int limit = ItemLimit(kind);
        int count = 0;
        while (doc.FindElement(u"item")) {
            // Counts before reading, so exactly `limit` items are accepted: with a limit of 3, the
            // fourth item refuses the whole file and nothing of it is returned.
            if (++count > limit) {
                return Result<ExchangeItem>::Fail(
                    ErrorCode::kInvalidArgument,
                    "the " + noun + " file lists more than " + std::to_string(limit) +
                        (kind == ExchangeKind::kMacro ? " steps, more than a macro can have"
                                                      : " items, more than a keyboard has keys"));
            }
            ReadItem(doc, item);
        }
    }
    return item;
}

}  // namespace

// Takes the short names; "lightmode" names the kind whose root element is customlightmode.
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

// The noun every message of this file uses for a kind; a value outside the enum gets "item".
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

// For a profile with no keys the text is the declaration line, then <profile>, <profileinfo
// name="..."/>, <keyitems/> and </profile>, each on its own line with CR LF between them and none
// after the last.
std::u16string ExchangeText(const ExchangeItem& item) {
    const Layout layout = LayoutOf(item.kind);
    // The declaration ends with its line break; the writer puts one before every other line.
    std::u16string text(kDeclaration);
    ExchangeWriter w(text);
    w.Open(layout.root);
    w.Begin(layout.info);
    w.Text(u"name", item.name);
    switch (item.kind) {
        case ExchangeKind::kProfile:
            break;
        case ExchangeKind::kCustomLight:
            w.Int(u"speed", item.value);
            break;
        case ExchangeKind::kLightMode:
            w.Int(u"brightness", item.value);
            break;
        case ExchangeKind::kMacro:
            w.Int(u"times", item.playback.play_times);
            w.Int(u"type", item.playback.delay_type);
            w.Int(u"delaytime", item.playback.delay_time);
            break;
    }
    w.End();
    // An empty list is written as one self-closing element rather than an open and close pair with
    // nothing between.
    if ((item.kind == ExchangeKind::kProfile && item.keys.empty()) ||
        ((item.kind == ExchangeKind::kCustomLight || item.kind == ExchangeKind::kLightMode) &&
         item.colours.empty()) ||
        (item.kind == ExchangeKind::kMacro && item.steps.empty())) {
        w.Begin(layout.list);
        w.End();
    } else {
        w.Open(layout.list);
        WriteItems(w, item);
        w.Close(layout.list);
    }
    w.Close(layout.root);
    return text;
}

// Given text has no byte limit, unlike a file; the item limit of ParseDocument still applies.
Result<ExchangeItem> ParseExchangeText(ExchangeKind kind, std::u16string_view text) {
    XmlDocument doc;
    doc.SetText(text);
    return ParseDocument(kind, doc);
}

Result<ExchangeItem> ReadExchangeFile(ExchangeKind kind, const std::string& path) {
    XmlDocument doc;
    std::u16string log;
    const size_t limit = MaxExchangeFileBytes(kind);
    // The file is refused when it is larger than the kind's limit, computed before loading.
    if (!doc.LoadFile(path, &log, nullptr, limit)) {
        std::string why = FileErrorText(log);
        // When the system text of the failure matches the one for EFBIG (file too large), the
        // message gives the kind's byte limit instead.
        if (why == std::strerror(EFBIG)) {
            why = "it is larger than a " + std::string(ExchangeKindNoun(kind)) +
                  " file can be (" + std::to_string(limit) + " bytes)";
        }
        return Result<ExchangeItem>::Fail("cannot read " + path + ": " + why);
    }
    auto item = ParseDocument(kind, doc);
    // Keeps the error code, so a file with too many items still fails with kInvalidArgument, and
    // adds the path in front of the reason.
    if (!item) return Result<ExchangeItem>::Fail(item.status().code(), path + ": " + item.reason());
    return item;
}

// Were the budget 1000 bytes, a macro could hold 1000 / 4 - 2 = 248 steps.
int MaxExchangeMacroSteps() {
    // The stored-size rule: (steps + 2 per macro) x 4 bytes within the budget, for one macro.
    return kMacroAdmissionBudgetBytes / static_cast<int>(kMacroUnitBytes) - 2;
}

// Counts, for each item of a kind, the worst size of every attribute the writer emits for it, so
// text written within the checked limits can be read back. The sums are in size_t.
size_t MaxExchangeFileBytes(ExchangeKind kind) {
    // A text character takes at most 8 bytes ("&#65535;", or "&#1114111;" for a pair); a number
    // at most 11; the names of an item, its attributes' syntax and its line break are counted
    // generously, with room for the blanks a writer may put between attributes.
    constexpr size_t kTextBytes = 8 * kMaxExchangeTextChars;
    constexpr size_t kNumberBytes = 11;
    constexpr size_t kSyntaxBytes = 1024;
    // The fixed 4096 bytes cover the declaration, root, info element and list tags; the text part
    // is the item's name at full length.
    const size_t head = 4096 + kTextBytes;  // declaration, root, info element, list
    switch (kind) {
        case ExchangeKind::kProfile:
            // Two texts of the key, the action's text and the program's path.
            return head + kMaxExchangeKeyItems *
                              (3 * kTextBytes + 8 * kMaxExchangePathChars + 8 * kNumberBytes +
                               kSyntaxBytes);
        case ExchangeKind::kCustomLight:
        case ExchangeKind::kLightMode:
            // Four numbers per entry: keycode, lightmode, rgbvalue and type.
            return head + kMaxExchangeLightItems * (4 * kNumberBytes + kSyntaxBytes);
        case ExchangeKind::kMacro:
            // One description and two numbers per step: desc, type and value.
            return head + static_cast<size_t>(MaxExchangeMacroSteps()) *
                              (kTextBytes + 2 * kNumberBytes + kSyntaxBytes);
    }
    return head;
}

namespace {

// Characters that show nothing or change the order of the text around them: a file name with
// them can look like another one (a right-to-left override turns "gpj.exe" into "exe.jpg").
bool IsInvisibleOrReordering(char32_t c) {
    // Checked on whole code points, so ExchangeFileName joins a surrogate pair before asking, and
    // the tag characters from U+E0000 are caught as well.
    return c == 0x00AD ||                   // soft hyphen
           c == 0x034F ||                   // combining grapheme joiner
           c == 0x061C ||                   // Arabic letter mark
           c == 0x115F || c == 0x1160 ||    // Hangul fillers
           c == 0x17B4 || c == 0x17B5 ||    // Khmer inherent vowels
           (c >= 0x180B && c <= 0x180F) ||  // Mongolian selectors and vowel separator
           (c >= 0x200B && c <= 0x200F) ||  // zero-width characters, LRM, RLM
           (c >= 0x202A && c <= 0x202E) ||  // embeddings and overrides
           (c >= 0x2060 && c <= 0x206F) ||  // word joiner, invisible operators, isolates
           c == 0x3164 ||                   // Hangul filler
           (c >= 0xFE00 && c <= 0xFE0F) ||  // variation selectors
           c == 0xFEFF ||                   // zero-width no-break space
           c == 0xFFA0 ||                   // halfwidth Hangul filler
           (c >= 0xFFF0 && c <= 0xFFFB) ||  // specials, interlinear annotation
           (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);  // tags and variation selectors supplement
}

}  // namespace

// Each character is kept, turned into '_' when it is a control character or forbidden in file
// names, or dropped when invisible or reordering; the result then gets "-<tick>.xml".
std::string ExchangeFileName(std::u16string_view shown_name, int32_t tick) {
    std::u16string safe;
    safe.reserve(shown_name.size());
    for (size_t i = 0; i < shown_name.size(); ++i) {
        const char16_t c = shown_name[i];
        char32_t code = c;
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < shown_name.size() &&
            shown_name[i + 1] >= 0xDC00 && shown_name[i + 1] <= 0xDFFF) {
            // Joins a high and low surrogate into one code point, e.g. 0xD83D, 0xDE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (shown_name[i + 1] - 0xDC00);
            units = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            continue;  // an unpaired surrogate has no UTF-8 form
        }
        if (IsInvisibleOrReordering(code)) {
            // Skips the low surrogate too when the dropped character was a pair.
            i += units - 1;
            continue;
        }
        // Control ranges are tested on the code point; the punctuation on the first unit only,
        // which a pair can never match.
        const bool forbidden = code < 0x20 || (code >= 0x7F && code <= 0x9F) || c == u'/' ||
                               c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
                               c == u'<' || c == u'>' || c == u'|';
        if (forbidden) {
            safe.push_back(u'_');
        } else {
            safe.append(shown_name.substr(i, units));
        }
        i += units - 1;
    }
    // No leading dot (a hidden file, or "." and ".."), no blanks at either end, no trailing dot.
    const auto trimmed = [](char16_t c) {
        return c == u' ' || c == u'.' || c == 0x00A0 || c == 0x3000;
    };
    while (!safe.empty() && trimmed(safe.front())) safe.erase(safe.begin());
    while (!safe.empty() && trimmed(safe.back())) safe.pop_back();
    // A name that nothing is left of, e.g. "..." or only invisible characters, becomes "item".
    if (safe.empty()) safe = u"item";
    // A negative tick keeps its sign, so the name then has two dashes, e.g. "item--5.xml".
    const std::string suffix = "-" + std::to_string(tick) + ".xml";
    std::string name = Utf16ToUtf8(safe);
    // With a 10-byte suffix such as "-12345.xml", 245 bytes of name are kept.
    if (name.size() + suffix.size() > kMaxFileNameBytes) {
        size_t keep = kMaxFileNameBytes - suffix.size();
        // Never cut a UTF-8 sequence: step back over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return name + suffix;
}

// Milliseconds since boot, reduced to their low 32 bits and read as signed: the value turns
// negative after about 24.8 days and repeats every 2^32 ms, about 49.7 days.
int32_t ExchangeTick() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

namespace {

// Digits only, no sign and at most nine of them, so the value is at most 999999999 and cannot
// overflow int; leading zeros are accepted ("007" gives 7) and empty text is refused.
std::optional<int> ParseWholeDecimal(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What a key refers to, by what it is; empty when the reference leads nowhere (a deleted macro,
// a missing action row or profile), so that the key is not carried.
Result<CarriedFunction> CarriedFunctionOf(ConfigStore& store, const KeyAssignment& k,
                                          int profile, const std::vector<MacroInfo>& macros) {
    using R = Result<CarriedFunction>;
    CarriedFunction f;
    // The macro's current name is carried; when no macro has the id, the text stays empty and
    // Rebind later leaves the key unassigned.
    if (k.macrotype == ToInt(KeyFunctionKind::kMacro)) {
        for (const MacroInfo& m : macros) {
            if (m.macro_id == k.macrovalue) f.text = m.name;
        }
        return f;
    }
    // Keys of every other kind carry an empty function.
    if (!IsComputerAction(k.macrotype)) return f;
    auto action = store.ReadKeyOtherData(k.macrovalue);
    // Only a failing store read is an error; a missing row is not.
    if (!action) return R::Fail(action.status());
    // A row of another kind is not this key's action.
    if (!action->has_value() || (*action)->type != k.macrotype) return f;
    f.text = (*action)->desc;
    if (k.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
        // The profile is carried by its name as it is now; its id means nothing elsewhere.
        const std::optional<int> target = ParseWholeDecimal(Utf16ToUtf8((*action)->param));
        // A target that is no plain decimal id drops the whole function, text included, so the key
        // cannot be rebound on import.
        if (!target) return CarriedFunction{};
        // A switch to the exported profile itself carries no name, only the flag.
        if (*target == profile) {
            f.switch_to_self = true;
            return f;
        }
        auto name = store.ReadProfileName(*target);
        if (!name) return R::Fail(name.status());
        // A missing or empty profile name also drops the whole function.
        if (!name->has_value() || (*name)->empty()) return CarriedFunction{};
        f.param = **name;
        return f;
    }
    // Other actions carry the row's parameter unchanged; Rebind decides what of it is kept.
    f.param = (*action)->param;
    return f;
}

}  // namespace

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
            // A profile that does not exist is kNotFound, distinct from a failing read.
            if (!name->has_value()) return notFound();
            item.name = **name;
            // Base layer first, then the Fn layer, concatenated into one list in that order.
            for (int layer : {0, 1}) {
                auto keys = store.ReadKeys(id, layer);
                if (!keys) return R::Fail(keys.status());
                item.keys.insert(item.keys.end(), keys->begin(), keys->end());
            }
            // Read once and shared by all keys; each key gets its carried function at the same
            // index.
            auto macros = store.ReadMacros();
            if (!macros) return R::Fail(macros.status());
            for (const KeyAssignment& k : item.keys) {
                auto function = CarriedFunctionOf(store, k, id, *macros);
                if (!function) return R::Fail(function.status());
                item.functions.push_back(std::move(*function));
            }
            break;
        }
        case ExchangeKind::kCustomLight: {
            auto speed = store.ReadCustomLightSpeed(id);
            if (!speed) return R::Fail(speed.status());
            if (!speed->has_value()) return notFound();
            // The store gives these kinds no name here, so the caller's shown name is used, and an
            // empty one gives the item an empty name.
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
            // The playback settings come from the macro's row, and the item takes its name from
            // it.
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

Result<std::string> ExportItem(ConfigStore& store, ExchangeKind kind, int id,
                               std::u16string_view shown_name, const std::string& folder,
                               int32_t tick) {
    auto item = ReadExchangeItem(store, kind, id, shown_name);
    if (!item) return Result<std::string>::Fail(item.status());
    std::string path = folder;
    // A folder without a trailing slash gets one; an empty folder gives a path starting with "/".
    if (path.empty() || path.back() != '/') path += '/';
    // The file is named after the shown name, not the item's stored name, with the tick keeping
    // exports made at different milliseconds apart.
    path += ExchangeFileName(shown_name, tick);
    XmlDocument doc;
    doc.SetText(ExchangeText(*item));
    std::u16string log;
    if (!doc.SaveFile(path, &log)) {
        return Result<std::string>::Fail("cannot write " + path + ": " + FileErrorText(log));
    }
    return path;
}

namespace {

// Marks a refusal with kInvalidArgument, the code ParseDocument also uses for a file with too many
// items.
Status Refused(std::string reason) {
    return Status::Fail(ErrorCode::kInvalidArgument, std::move(reason));
}

// Names a key for messages, e.g. key 41 on layer 0 gives "key 41 (0x29) on the base layer"; any
// fnlayer other than 1 is called base.
std::string KeyName(const KeyAssignment& k) {
    char text[48];
    std::snprintf(text, sizeof text, "key %d (0x%02X) on the %s layer", k.keyvalue,
                  static_cast<unsigned>(k.keyvalue) & 0xFFFFFFFFu, k.fnlayer == 1 ? "Fn" : "base");
    return text;
}

std::string Quoted(std::u16string_view text) {
    return "\"" + Utf16ToUtf8(text) + "\"";
}

// The values of the item as a whole; a failure refuses the file.
Status CheckWholeItem(const ExchangeItem& item) {
    const std::string noun = ExchangeKindNoun(item.kind);
    // Lengths here are counted in UTF-16 units, the same units as the limits MaxExchangeFileBytes
    // multiplies.
    if (item.name.size() > kMaxExchangeTextChars) {
        return Refused("the " + noun + "'s name is longer than " +
                       std::to_string(kMaxExchangeTextChars) + " characters");
    }
    const auto tooMany = [&](size_t count) {
        return count > static_cast<size_t>(ItemLimit(item.kind));
    };
    switch (item.kind) {
        case ExchangeKind::kProfile:
            if (tooMany(item.keys.size())) return Refused("the profile has too many keys");
            for (size_t i = 0; i < item.keys.size(); ++i) {
                const KeyAssignment& k = item.keys[i];
                // The two key texts and the function's text share one limit; the function's
                // parameter has the separate path limit.
                size_t longest = std::max(k.layoutkeydesc.size(), k.macrodesc.size());
                size_t path = 0;
                if (i < item.functions.size()) {
                    longest = std::max(longest, item.functions[i].text.size());
                    path = item.functions[i].param.size();
                }
                if (longest > kMaxExchangeTextChars || path > kMaxExchangePathChars) {
                    return Refused("the text of " + KeyName(k) + " is too long");
                }
            }
            return Status::Ok();
        case ExchangeKind::kCustomLight:
            if (tooMany(item.colours.size())) return Refused("the custom light has too many keys");
            // The speed slider's range.
            if (item.value < 0 || item.value > kMaxCustomLightSpeed) {
                return Refused("the custom light's speed " + std::to_string(item.value) +
                               " is not from 0 to " + std::to_string(kMaxCustomLightSpeed));
            }
            return Status::Ok();
        case ExchangeKind::kLightMode:
            if (tooMany(item.colours.size())) return Refused("the light mode has too many keys");
            if (item.value < 0 || item.value > kMaxLightLevel) {
                return Refused("the light mode's brightness " + std::to_string(item.value) +
                               " is not from 0 to " + std::to_string(kMaxLightLevel));
            }
            return Status::Ok();
        case ExchangeKind::kMacro: {
            if (tooMany(item.steps.size())) return Refused("the macro has too many steps");
            const MacroInfo& p = item.playback;
            if (p.play_times < 0 || p.play_times > kMaxMacroRepeat) {
                return Refused("the macro's play count " + std::to_string(p.play_times) +
                               " is not from 0 to " + std::to_string(kMaxMacroRepeat));
            }
            // The delay setting must be one of the three DelayMode values; any other number
            // refuses the macro.
            const int delay = p.delay_type;
            if (delay != static_cast<int>(DelayMode::kRecorded) &&
                delay != static_cast<int>(DelayMode::kNone) &&
                delay != static_cast<int>(DelayMode::kFixed)) {
                return Refused("the macro's delay setting " + std::to_string(delay) +
                               " is not 1, 2 or 3");
            }
            // The fixed pause becomes pause steps: the same range.
            if (!IsEncodableMacroStep({0, 0, static_cast<int>(MacroStepType::kDelay), 0, p.delay_time, u""})) {
                return Refused("the macro's fixed pause " + std::to_string(p.delay_time) +
                               " ms is not from 0 to " + std::to_string(kMaxStepPauseMs));
            }
            // A macro without one of its steps plays something else: one bad step refuses it.
            for (size_t i = 0; i < item.steps.size(); ++i) {
                const MacroStep& st = item.steps[i];
                if (st.desc.size() > kMaxExchangeTextChars) {
                    return Refused("the text of step " + std::to_string(i + 1) + " is too long");
                }
                if (!IsEncodableMacroStep(st)) {
                    return Refused("step " + std::to_string(i + 1) + " (type " +
                                   std::to_string(st.type) + ", value " +
                                   std::to_string(st.value) +
                                   ") is no pause of 0 to 65535 ms, key or mouse button 1 to 3");
                }
            }
            return Status::Ok();
        }
    }
    return Status::Ok();
}

// The one profile or macro of this database with the name; nullopt when none or several have it.
template <class Rows, class Name, class Id>
std::optional<int> OnlyOneNamed(const Rows& rows, std::u16string_view name, Name nameOf,
                                Id idOf) {
    // Exact, case-sensitive comparison; on the second match it gives up at once, e.g. two macros
    // named "Copy" give nullopt, and the key is then not carried.
    std::optional<int> found;
    for (const auto& row : rows) {
        if (nameOf(row) != name) continue;
        if (found) return std::nullopt;
        found = idOf(row);
    }
    return found;
}

// Gives a key that refers outside the file the macro, action or profile the file names.
// nullopt with `why` set when it cannot be carried; a store failure is an error.
Result<std::optional<KeyAssignment>> Rebind(ConfigStore& store, KeyAssignment k,
                                            const CarriedFunction& f, int new_profile,
                                            const std::u16string& new_name,
                                            const std::vector<MacroInfo>& macros,
                                            const std::vector<KeyProfile>& profiles,
                                            std::string& why) {
    using R = Result<std::optional<KeyAssignment>>;
    // The key takes the id of the one macro here with the carried name; nothing is created for it.
    if (k.macrotype == ToInt(KeyFunctionKind::kMacro)) {
        if (f.text.empty()) {
            why = "the file does not name its macro";
            return std::optional<KeyAssignment>();
        }
        const auto id = OnlyOneNamed(
            macros, f.text, [](const MacroInfo& m) { return std::u16string_view(m.name); },
            [](const MacroInfo& m) { return m.macro_id; });
        if (!id) {
            why = "this keyboard has no macro, or more than one, named " + Quoted(f.text);
            return std::optional<KeyAssignment>();
        }
        k.macrovalue = *id;
        return std::optional<KeyAssignment>(k);
    }
    // Kinds 8 to 11: a new action row with the carried text.
    if (f.text.empty()) {
        why = "the file does not carry what the key does";
        return std::optional<KeyAssignment>();
    }
    std::u16string param = f.param;
    if (k.macrotype == ToInt(KeyFunctionKind::kRunApplication) && param.empty()) {
        why = "the file does not carry the program to start";
        return std::optional<KeyAssignment>();
    }
    // These two kinds keep only the carried text: any carried parameter is dropped.
    if (k.macrotype == ToInt(KeyFunctionKind::kOpenWebsite) ||
        k.macrotype == ToInt(KeyFunctionKind::kTypeText)) {
        param.clear();
    }
    if (k.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
        // A profile is found by its name: ids differ between databases. The key that switched to
        // the exported profile itself switches to the imported one; any other name must belong
        // to exactly one profile here (the imported one aside), or the key is not carried.
        int target = 0;
        if (f.switch_to_self) {
            target = new_profile;
        } else if (!f.param.empty()) {
            const auto id = OnlyOneNamed(
                profiles, f.param, [](const KeyProfile& p) { return std::u16string_view(p.name); },
                [](const KeyProfile& p) { return p.profile_id; });
            if (id) target = *id;
        }
        // target stays 0 when the flag is not set and no single profile has the name.
        if (target == 0) {
            why = f.param.empty() ? std::string("the file does not name the profile to switch to")
                                  : "this keyboard has no profile, or more than one, named " +
                                        Quoted(f.param);
            return std::optional<KeyAssignment>();
        }
        // The action row stores the target as decimal text, the form CarriedFunctionOf parses on
        // export.
        param = Utf8ToUtf16(std::to_string(target));
        (void)new_name;
    }
    // Only this step writes to the store: a new action row for the key, whose assignment is
    // returned.
    auto attached = AttachActionText(store, k, f.text, param);
    if (!attached) return R::Fail(attached.status());
    return std::optional<KeyAssignment>(*attached);
}

}  // namespace

Result<ImportedItem> StoreExchangeItem(ConfigStore& store, const ExchangeItem& item,
                                       int config_profile, const KeyboardLayout* layout) {
    using R = Result<ImportedItem>;
    const std::string action = std::string("import the ") + ExchangeKindNoun(item.kind) + " \"" +
                               Utf16ToUtf8(item.name) + "\"";
    // Checked before the lock is taken, so a refused file touches no table.
    if (Status whole = CheckWholeItem(item); !whole) return R::Fail(whole);

    // The store's lock is held for the whole import, through commit or rollback.
    std::lock_guard guard(store.lock());
    SQLiteDB& db = store.connection();
    const std::string path = store.database_path();
    // One transaction for the item and all it holds. When the connection is already inside a
    // transaction of the caller, that one's commit or rollback decides.
    SQLiteAutoTransaction transaction(&db);
    if (Status begun = internal::CheckBegun(transaction, db, action, path); !begun) {
        return R::Fail(begun);
    }
    Status status = Status::Ok();
    ImportedItem result;
    result.name = item.name;
    int& id = result.id;
    // Records the new row's id in result.id, or keeps the failure in status; later steps of each
    // kind need that id.
    const auto created = [&](const Result<int>& added) {
        if (!added) {
            status = added.status();
            return false;
        }
        id = *added;
        return true;
    };
    // Colour entries: one per key (the last one listed), each checked as the lighting tabs
    // would store it.
    const auto lightEntries = [&](bool customLight) {
        std::map<int, CustomRgbRecord> byKey;
        for (CustomRgbRecord c : item.colours) {
            // Custom-light entries with light mode 0 are skipped without a note in left_out.
            if (customLight && c.light_mode == 0) continue;
            const std::string which = "the entry of key " + std::to_string(c.keycode);
            if (c.keycode <= 0 || c.keycode > 255) {
                result.left_out.push_back(which + ": the key is no HID usage from 1 to 255");
                continue;
            }
            if (customLight && !IsKeyEffect(c.light_mode)) {
                result.left_out.push_back(which + ": " + std::to_string(c.light_mode) +
                                          " is no key effect");
                continue;
            }
            if (c.rgbvalue < 0 || c.rgbvalue > 0xFFFFFF) {
                result.left_out.push_back(which + ": " + std::to_string(c.rgbvalue) +
                                          " is no colour (0 to 0xFFFFFF)");
                continue;
            }
            c.customrgb_id = 0;
            c.customlight_id = id;
            c.colortype = kImportedColourType;
            if (!customLight) c.light_mode = kImportedModeLightMode;
            // A later entry for the same key replaces an earlier one, e.g. key 4 listed red then
            // blue keeps blue; the map also returns the entries in ascending key order.
            byKey[c.keycode] = c;
        }
        std::vector<CustomRgbRecord> records;
        records.reserve(byKey.size());
        for (auto& [code, record] : byKey) records.push_back(record);
        return records;
    };
    switch (item.kind) {
        case ExchangeKind::kProfile: {
            KeyProfile profile;
            profile.name = item.name;
            profile.type = kKeyProfileUser;
            if (!created(store.WriteNewProfile(profile))) break;
            auto macros = store.ReadMacros();
            if (!macros) {
                status = macros.status();
                break;
            }
            // Profiles of both types, the new one left out, so a switch-by-name can only match a
            // profile that already existed.
            std::vector<KeyProfile> profiles;
            for (int type : {kKeyProfileLayout, kKeyProfileUser}) {
                auto listed = store.ReadProfiles(type);
                if (!listed) {
                    status = listed.status();
                    // Leaves only the loop over types; the check after it ends the whole case.
                    break;
                }
                for (KeyProfile& p : *listed) {
                    if (p.profile_id != id) profiles.push_back(std::move(p));
                }
            }
            if (!status) break;
            // Stops at the first store failure; a key refused for its values is listed in left_out
            // and the loop goes on.
            for (size_t i = 0; i < item.keys.size() && status; ++i) {
                KeyAssignment key = item.keys[i];
                // Keys with no key value or with the default function are not stored.
                if (key.keyvalue == 0 || key.macrotype == ToInt(KeyFunctionKind::kDefault)) {
                    continue;
                }
                const bool outside = RefersOutside(key.macrotype);
                // A key of an ordinary kind with value 0 is skipped as well.
                if (!outside && key.macrovalue == 0) continue;
                key.key_id = 0;
                key.profile = id;
                // The values first, with a stand-in reference, so that a refused key leaves no
                // action row behind.
                KeyAssignment probe = key;
                // The values are checked with macrovalue 1, and a macro key with a one-entry list
                // holding id 1, before Rebind can create an action row.
                if (outside) probe.macrovalue = 1;
                std::vector<MacroInfo> probeMacros;
                if (key.macrotype == ToInt(KeyFunctionKind::kMacro)) probeMacros.push_back({1, u"", 0, 0, 0});
                if (Status valid = ValidateAssignment(probe, probeMacros); !valid) {
                    result.left_out.push_back(KeyName(key) + ": " + valid.reason());
                    continue;
                }
                // Only when a layout is given is each key also checked against it.
                if (layout != nullptr) {
                    if (Status assignable = CheckKeyAssignable(*layout, key.fnlayer, key.keyvalue);
                        !assignable) {
                        result.left_out.push_back(KeyName(key) + ": " + assignable.reason());
                        continue;
                    }
                }
                if (outside) {
                    std::string why;
                    const CarriedFunction f =
                        i < item.functions.size() ? item.functions[i] : CarriedFunction{};
                    auto rebound = Rebind(store, key, f, id, item.name, *macros, profiles, why);
                    // A store failure in Rebind ends the import; a key it cannot carry is only
                    // listed with the reason.
                    if (!rebound) {
                        status = rebound.status();
                        break;
                    }
                    if (!rebound->has_value()) {
                        result.left_out.push_back(KeyName(key) + " is left unassigned: " + why);
                        continue;
                    }
                    key = **rebound;
                }
                auto written = StoreAssignment(store, key);
                if (!written) status = written.status();
            }
            break;
        }
        case ExchangeKind::kCustomLight: {
            if (!created(store.WriteNewCustomLight(config_profile, item.name))) break;
            status = store.WriteCustomLightSpeed(id, item.value);
            if (!status) break;
            // A new light has no entries: every key is added once.
            const std::vector<CustomRgbRecord> records = lightEntries(true);
            // No entries means no write: the new light keeps no colours.
            if (!records.empty()) status = store.ReplaceCustomRgbs(id, records);
            break;
        }
        case ExchangeKind::kLightMode: {
            if (!created(store.WriteNewCustomLightMode(config_profile, item.name))) break;
            status = store.WriteCustomLightModeBrightness(id, item.value);
            if (!status) break;
            // Unlike the custom light, the replacement is written even when no entry is left.
            status = store.ReplaceCustomModeRgbs(id, lightEntries(false));
            break;
        }
        case ExchangeKind::kMacro: {
            MacroInfo info = item.playback;
            info.macro_id = 0;
            info.name = item.name;
            if (!created(store.WriteNewMacro(info))) break;
            std::vector<MacroStep> steps;
            steps.reserve(item.steps.size());
            for (size_t i = 0; i < item.steps.size(); ++i) {
                MacroStep s = item.steps[i];
                s.record_id = 0;
                s.macro_id = id;
                // Steps are renumbered 0, 1, 2... in file order and tied to the new macro's id;
                // ids from the file are dropped.
                s.record_index = static_cast<int>(i);
                steps.push_back(std::move(s));
            }
            if (!steps.empty()) status = store.WriteMacroSteps(steps);
            break;
        }
    }
    // No transaction of its own means the caller's transaction decides, so the status is returned
    // without commit or rollback here.
    if (!transaction.active()) {
        if (!status) return R::Fail(status);
        return result;
    }
    // Commits when status is OK and rolls back otherwise, giving the failure with the action and
    // database path.
    status = internal::FinishWriteStatus(transaction, db, status, action, path);
    if (!status) return R::Fail(status);
    return result;
}

Result<ImportedItem> DuplicateItem(ConfigStore& store, ExchangeKind kind, int id,
                                   int config_profile) {
    // An empty shown name means a copied custom light or light mode has an empty name; profiles
    // and macros keep theirs. The copy goes through the same checks as an imported file.
    auto item = ReadExchangeItem(store, kind, id, u"");
    if (!item) return Result<ImportedItem>::Fail(item.status());
    return StoreExchangeItem(store, *item, config_profile);
}

Result<ImportedItem> ImportFile(ConfigStore& store, ExchangeKind kind, const std::string& path,
                                int config_profile, const KeyboardLayout* layout) {
    auto item = ReadExchangeFile(kind, path);
    if (!item) return Result<ImportedItem>::Fail(item.status());
    // The path goes in front of the reason, and the error code is kept.
    auto imported = StoreExchangeItem(store, *item, config_profile, layout);
    if (!imported) {
        return Result<ImportedItem>::Fail(imported.status().code(),
                                          path + ": " + imported.reason());
    }
    return imported;
}

}  // namespace brevant
