// XmlDocument: the program's one XML class. The whole document is kept as one UTF-16 text plus
// an index of element positions; navigation and creation work through a cursor.
//
// Reading: LoadFile decodes a file (byte-order mark, declaration or UTF-8 detection), Parse
// builds the index. Navigation: FindElement / EnterElement / LeaveElement / GetAttribute.
// Creation: SetText, AddElement, SetAttribute edit the text in place, SaveFile writes it.
//
// Every step appends named entries to a result log ("read", "file_error", "lone_end_tag", ...),
// one entry per line: the name, then details separated by blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

class XmlDocument {
  public:
    // Document flags.
    static constexpr uint32_t kFlagReadOpen = 0x1;    // a file is being read
    static constexpr uint32_t kFlagWriteOpen = 0x2;   // a file is being written
    static constexpr uint32_t kFlagIgnoreCase = 0x4;  // ASCII case-insensitive name matching

    // Files larger than this are refused by LoadFile ("file_error").
    static constexpr size_t kMaxFileBytes = 256u * 1024u * 1024u;
    // Parse logs this many markup errors one by one; the rest are counted in one "more_errors"
    // entry.
    static constexpr size_t kMaxLoggedErrors = 8;

    XmlDocument() = default;

    // Reads and decodes the whole file into the document text. The index is not built: call
    // Parse. resultLog (optional) receives this call's log entries; flags (optional) are taken in
    // as the document flags and handed back afterwards. Refused while a file is open. Only a
    // regular file is read (a FIFO or a device is refused without waiting for it), and one larger
    // than maxBytes (at most kMaxFileBytes) is refused before anything of it is read.
    bool LoadFile(const std::string& path, std::u16string* resultLog = nullptr,
                  uint32_t* flags = nullptr, size_t maxBytes = kMaxFileBytes);
    // Builds the element index from the text and clears the cursor. True when the document is
    // well formed: exactly one root element and no markup error.
    bool Parse();
    // Replaces the document text and rebuilds the index quietly (refused while a file is open).
    bool SetText(std::u16string_view text);
    // Writes the text as the declared encoding (UTF-8 when none or unknown), without a BOM.
    // The file is replaced whole or not at all (WriteFileAtomically): on any failure the old
    // file stays as it was, and a file without any write bit in its mode is not written.
    bool SaveFile(const std::string& path, std::u16string* resultLog = nullptr,
                  uint32_t* flags = nullptr);

    // Moves to the next sibling named `name` (any element when empty) after the current one, or
    // from the first child of the parent when there is no current element. On failure the cursor
    // stays where it was.
    bool FindElement(std::u16string_view name);
    // Back to the top level with no current element, as after Parse.
    void ResetCursor() { ClearCursor(); }
    bool EnterElement();
    bool LeaveElement();
    // Attribute of the current element with character references decoded; empty when missing.
    std::u16string GetAttribute(std::u16string_view name) const;
    // True when the current element carries the attribute (even with an empty value).
    bool HasAttribute(std::u16string_view name) const;
    // Tag name of the current element; empty when there is none.
    std::u16string_view CurrentName() const;

    // Inserts "<name/>" after the current element (or as the last child of the parent, or as the
    // root) on a line of its own, and makes it current.
    bool AddElement(std::u16string_view name);
    // Sets or replaces an attribute of the current element; the value is escaped.
    bool SetAttribute(std::u16string_view name, std::u16string_view value);

    const std::u16string& Text() const { return text_; }
    const std::u16string& ResultLog() const { return log_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    size_t ElementCount() const { return elements_.size(); }

    // Attribute value decoding and escaping, exposed for the exchange files and the tests.
    static std::u16string DecodeReferences(std::u16string_view value);
    static std::u16string EscapeValue(std::u16string_view value);

  private:
    struct Element {
        size_t begin = 0;       // offset of '<'
        size_t tag_length = 0;  // length of the start tag, '<' to '>' inclusive
        size_t name_length = 0;
        size_t content_end = 0;  // offset of the end tag (or of the element's end when none)
        size_t end = 0;          // offset just after the element
        int32_t parent = -1;
        int32_t first_child = -1;
        int32_t last_child = -1;
        int32_t next_sibling = -1;
        bool empty_form = false;  // written as "<name .../>"
    };

    struct AttributeSpan {
        size_t name_begin = 0;
        size_t name_length = 0;
        size_t value_begin = 0;  // first character after the opening quote (or of the value)
        size_t value_length = 0;
        size_t span_end = 0;     // offset after the whole attribute (closing quote included)
        bool has_value = false;  // '=' present
    };

    bool BuildIndex(bool logErrors);
    void ClearCursor();
    void AddLog(std::u16string_view name, std::u16string_view detail = {});
    // Logs "file_error" with the system's text for the error number.
    void LogFileError(int error);
    bool NamesEqual(std::u16string_view a, std::u16string_view b) const;
    std::u16string_view ElementName(int32_t element) const;
    bool FindAttribute(int32_t element, std::u16string_view name, AttributeSpan* out) const;
    void Splice(size_t pos, size_t removeLength, std::u16string_view insert,
                int32_t container = -1);
    bool Writable() const { return (flags_ & (kFlagReadOpen | kFlagWriteOpen)) == 0; }

    std::u16string text_;
    std::vector<Element> elements_;
    int32_t first_top_ = -1;
    int32_t last_top_ = -1;
    int32_t parent_ = -1;
    int32_t current_ = -1;
    int32_t remembered_ = -1;
    uint32_t flags_ = 0;
    std::u16string log_;
};

// True when the log holds an entry with this name.
bool XmlLogHas(std::u16string_view log, std::u16string_view name);

}  // namespace brevant
