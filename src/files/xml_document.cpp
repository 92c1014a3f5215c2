/*
 * Reads a file's bytes into UTF-16 text and indexes its elements in a flat vector, keeping offsets
 * into that text and parent, child and sibling links. A cursor made of parent, current and
 * remembered element moves through the index. Attributes are read by scanning the start tag again,
 * and edits go straight into the text through Splice, which shifts every stored offset. LoadFile
 * clears the index, so Parse or SetText must run before navigating. Each step appends named
 * entries to a log.
 */
#include "files/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "files/xml_entities.h"
#include "files/xml_text_codec.h"
#include "platform/atomic_file.h"
#include "platform/utf.h"

namespace brevant {
namespace {

constexpr size_t npos = std::u16string::npos;

// Only these four count as blanks here; a vertical tab or form feed is part of a name.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Names end at a blank or at one of < > = \ / ? ! " ' ;
bool IsNameChar(char16_t c) {
    switch (c) {
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
        case u'<':
        case u'>':
        case u'=':
        case u'\\':
        case u'/':
        case u'?':
        case u'!':
        case u'"':
        case u'\'':
        case u';':
            return false;
        default:
            return true;
    }
}

// Returns the first offset at or after pos that is not a name character, or pos itself when there
// is none.
size_t NameEnd(std::u16string_view text, size_t pos) {
    while (pos < text.size() && IsNameChar(text[pos])) ++pos;
    return pos;
}

std::u16string Ascii16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string Number16(size_t value) {
    return Ascii16(std::to_string(value));
}

// pos must not exceed text.size(), or the subtraction wraps.
bool StartsWith(std::u16string_view text, size_t pos, std::u16string_view prefix) {
    return text.size() - pos >= prefix.size() && text.substr(pos, prefix.size()) == prefix;
}

// Offsets into the scanned text. A valueless attribute has value_begin == value_end at the name's
// end. span_end lies after the closing quote, the unquoted value, or the name.
struct TagAttribute {
    size_t name_begin = 0;
    size_t name_end = 0;
    size_t value_begin = 0;
    size_t value_end = 0;
    size_t span_end = 0;
    bool has_value = false;
};

enum class TagScan { Ok, Unterminated };

// Walks the attributes of a start tag whose name ends at `pos`. Calls visit(attribute) for each
// until it returns true. On Ok, *tagEnd is the offset after '>' and *emptyForm tells "/>".
template <typename Visit>
TagScan ScanStartTag(std::u16string_view text, size_t pos, size_t* tagEnd, bool* emptyForm,
                     size_t* attributesEnd, Visit&& visit) {
    const size_t n = text.size();
    // attributesEnd follows the end of the last attribute seen, which is where SetAttribute puts a
    // new one.
    if (attributesEnd) *attributesEnd = pos;
    while (true) {
        while (pos < n && IsBlank(text[pos])) ++pos;
        if (pos >= n) return TagScan::Unterminated;
        const char16_t c = text[pos];
        if (c == u'>') {
            *tagEnd = pos + 1;
            *emptyForm = false;
            return TagScan::Ok;
        }
        // A '/' not followed by '>' is skipped, so in "<a / b>" the scan goes on to b.
        if (c == u'/') {
            if (pos + 1 < n && text[pos + 1] == u'>') {
                *tagEnd = pos + 2;
                *emptyForm = true;
                return TagScan::Ok;
            }
            ++pos;
            continue;
        }
        if (c == u'<') return TagScan::Unterminated;  // another tag starts inside this one
        const size_t nameEnd = NameEnd(text, pos);
        if (nameEnd == pos) {  // a stray character such as '=' or a quote
            ++pos;
            continue;
        }
        TagAttribute attribute;
        attribute.name_begin = pos;
        attribute.name_end = nameEnd;
        pos = nameEnd;
        size_t look = pos;
        while (look < n && IsBlank(text[look])) ++look;
        if (look < n && text[look] == u'=') {
            attribute.has_value = true;
            pos = look + 1;
            while (pos < n && IsBlank(text[pos])) ++pos;
            if (pos < n && (text[pos] == u'"' || text[pos] == u'\'')) {
                // The value runs to the next matching quote, even past a '>'. A missing closing
                // quote makes the whole tag Unterminated.
                const size_t close = text.find(text[pos], pos + 1);
                if (close == npos) return TagScan::Unterminated;
                attribute.value_begin = pos + 1;
                attribute.value_end = close;
                pos = close + 1;
            } else {
                attribute.value_begin = pos;
                while (pos < n && !IsBlank(text[pos]) && text[pos] != u'>') ++pos;
                attribute.value_end = pos;
            }
        } else {
            attribute.value_begin = attribute.value_end = pos;
        }
        attribute.span_end = pos;
        if (attributesEnd) *attributesEnd = pos;
        // A visitor that returns true stops the scan with Ok while *tagEnd and *emptyForm stay as
        // they were.
        if (visit(attribute)) return TagScan::Ok;
    }
}

// Appends the UTF-16 form of a code point.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
    // Callers pass only scalar values up to 0x10FFFF. For example, 0x1F600 minus 0x10000 is
    // 0xF600, which splits into 0xD83D and 0xDE00.
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes the reference body between '&' and ';' (at most 9 characters); nullopt when it is not
// a reference this reader knows.
bool DecodeReference(std::u16string_view body, std::u16string& out) {
    if (body.empty()) return false;
    if (body[0] == u'#') {
        std::u16string_view digits = body.substr(1);
        int base = 10;
        if (!digits.empty() && (digits[0] == u'x' || digits[0] == u'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        if (digits.empty()) return false;
        uint32_t value = 0;
        for (char16_t c : digits) {
            uint32_t d;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (base == 16 && c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (base == 16 && c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                return false;
            }
            value = value * base + d;  // at most 8 digits: no overflow
        }
        // 0, surrogate code points and values beyond Unicode stay as written.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
        AppendCodePoint(out, value);
        return true;
    }
    // A named entity comes back as one UTF-16 unit and is appended as such.
    const auto named = LookupNamedEntity(body);
    if (!named) return false;
    out.push_back(*named);
    return true;
}

}  // namespace

// True when some line is exactly name or is name followed by a space, so "read" matches "read
// UTF-8 10" but not "reader".
bool XmlLogHas(std::u16string_view log, std::u16string_view name) {
    size_t lineStart = 0;
    while (lineStart < log.size()) {
        size_t lineEnd = log.find(u'\n', lineStart);
        if (lineEnd == npos) lineEnd = log.size();
        const std::u16string_view line = log.substr(lineStart, lineEnd - lineStart);
        if (line.substr(0, name.size()) == name &&
            (line.size() == name.size() || line[name.size()] == u' '))
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

void XmlDocument::AddLog(std::u16string_view name, std::u16string_view detail) {
    AppendXmlLog(log_, name, detail);
}

void XmlDocument::ClearCursor() {
    // -1 means no element for each of the three.
    parent_ = current_ = remembered_ = -1;
}

bool XmlDocument::NamesEqual(std::u16string_view a, std::u16string_view b) const {
    if (a.size() != b.size()) return false;
    // With kFlagIgnoreCase only ASCII A-Z are folded; other letters must match exactly.
    if (!(flags_ & kFlagIgnoreCase)) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

std::u16string_view XmlDocument::ElementName(int32_t element) const {
    const Element& e = elements_[element];
    // The name starts right after the '<' at e.begin.
    return std::u16string_view(text_).substr(e.begin + 1, e.name_length);
}

std::u16string_view XmlDocument::CurrentName() const {
    return current_ < 0 ? std::u16string_view() : ElementName(current_);
}

// ---------------------------------------------------------------------------------------------
// Reading and writing files

void XmlDocument::LogFileError(int error) {
    // The system message is cut at its first line break so the entry stays on one line, and the
    // error number follows it.
    std::string message = std::strerror(error);
    const size_t lineBreak = message.find_first_of("\r\n");
    if (lineBreak != std::string::npos) message.resize(lineBreak);
    AddLog(u"file_error", Utf8ToUtf16(message) + u" " + Number16(size_t(error)));
}

bool XmlDocument::LoadFile(const std::string& path, std::u16string* resultLog, uint32_t* flags,
                           size_t maxBytes) {
    // When flags is given it replaces flags_ on entry and receives flags_ on every return.
    if (flags) flags_ = *flags;
    // resultLog receives only the log entries that this call added.
    const size_t logStart = log_.size();
    auto finish = [&](bool ok) {
        if (resultLog) *resultLog = log_.substr(logStart);
        if (flags) *flags = flags_;
        return ok;
    };
    // Returns false with no log entry while Writable() is false.
    if (!Writable()) return finish(false);

    auto fileError = [&](int error) {
        LogFileError(error);
        return finish(false);
    };

    // kMaxFileBytes caps whatever limit the caller passes.
    maxBytes = std::min(maxBytes, kMaxFileBytes);
    // Opened without blocking, so that a FIFO or a device never holds the caller up, and judged
    // by what was opened (not by the name, which may change in between): only a regular file of
    // at most maxBytes is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fileError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int why = errno;
        ::close(fd);
        return fileError(why);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        AddLog(u"file_error", u"not a regular file " + Number16(size_t(EINVAL)));
        return finish(false);
    }
    // The size is checked before reading; a negative or too large st_size fails with EFBIG.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return fileError(EFBIG);
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int why = errno;
        ::close(fd);
        return fileError(why);
    }
    // kFlagReadOpen is set only while the stream is open, so flags seen during the read show it.
    flags_ |= kFlagReadOpen;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    bool tooLarge = false;
    int readError = 0;
    while (true) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0) {
            // The limit is checked again while reading, since the file can grow after fstat.
            if (bytes.size() + got > maxBytes) {
                tooLarge = true;
                break;
            }
            bytes.append(chunk, got);
        }
        // A short read ends the loop. If the stream has an error flag with errno zero, the error
        // is reported as EIO.
        if (got < sizeof chunk) {
            if (std::ferror(file)) readError = errno ? errno : EIO;
            break;
        }
    }
    std::fclose(file);
    flags_ &= ~kFlagReadOpen;
    if (tooLarge) return fileError(EFBIG);
    if (readError) return fileError(readError);

    std::string encoding;
    // DecodeXmlBytes may add its own log entries and reports the encoding it chose.
    std::u16string decoded = DecodeXmlBytes(bytes, log_, &encoding);
    text_ = std::move(decoded);
    // The old index refers to the old text, so it is dropped. Navigation needs Parse or SetText
    // first.
    elements_.clear();
    first_top_ = last_top_ = -1;
    ClearCursor();
    // On success the log gets "read <encoding> <byte count>".
    AddLog(u"read", Ascii16(encoding) + u" " + Number16(bytes.size()));
    return finish(true);
}

bool XmlDocument::SaveFile(const std::string& path, std::u16string* resultLog, uint32_t* flags) {
    if (flags) flags_ = *flags;
    const size_t logStart = log_.size();
    auto finish = [&](bool ok) {
        if (resultLog) *resultLog = log_.substr(logStart);
        if (flags) *flags = flags_;
        return ok;
    };
    if (!Writable()) return finish(false);
    auto fileError = [&](int error) {
        LogFileError(error);
        return finish(false);
    };

    std::string encoding;
    // The whole current text, edits included, is encoded.
    const std::string bytes = EncodeXmlText(text_, log_, &encoding);
    // Written beside the file and renamed over it: a failed write leaves the old file whole.
    flags_ |= kFlagWriteOpen;
    const std::error_code error = WriteFileAtomically(path, bytes);
    flags_ &= ~kFlagWriteOpen;
    // A write failure is logged through its error value like an open failure.
    if (error) return fileError(error.value());
    AddLog(u"write", Ascii16(encoding) + u" " + Number16(bytes.size()));
    return finish(true);
}

bool XmlDocument::SetText(std::u16string_view text) {
    if (!Writable()) return false;
    text_.assign(text);
    // The index is built with no error logging, and the result is ignored, so ill-formed text is
    // still accepted.
    BuildIndex(false);
    return true;
}

bool XmlDocument::Parse() {
    // Returns true only for exactly one top element and no errors, and logs what it finds.
    return BuildIndex(true);
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool XmlDocument::BuildIndex(bool logErrors) {
    elements_.clear();
    first_top_ = last_top_ = -1;
    ClearCursor();
    bool illFormed = false;
    int topCount = 0;
    // The first few errors are logged one by one, the rest only counted: a hostile text with an
    // error every few characters must not make the log many times larger than the text.
    size_t errors = 0;
    // Any error makes the result false, whether it was logged or only counted.
    auto error = [&](std::u16string_view name, size_t offset) {
        illFormed = true;
        if (logErrors && errors < kMaxLoggedErrors) AddLog(name, u"at " + Number16(offset));
        ++errors;
    };

    const std::u16string_view text(text_);
    const size_t n = text.size();
    std::vector<int32_t> open;  // elements whose end tag has not come yet
    // How many open elements carry each name, so that a lone end tag is known without walking
    // the whole stack (case-sensitive matching only).
    const bool countNames = !(flags_ & kFlagIgnoreCase);
    // Keys are views into text_, which does not change during this call.
    std::unordered_map<std::u16string_view, int> openNames;
    auto popOpen = [&] {
        if (countNames) --openNames[ElementName(open.back())];
        open.pop_back();
    };

    // content_end is where the end tag starts and end is just after it.
    auto closeElement = [&](int32_t index, size_t contentEnd, size_t end) {
        elements_[index].content_end = contentEnd;
        elements_[index].end = end;
    };
    // Appends the element to its parent's child list, or to the top list when nothing is open.
    // Only the second top element logs root_has_sibling.
    auto link = [&](int32_t index) {
        Element& e = elements_[index];
        e.parent = open.empty() ? -1 : open.back();
        if (e.parent < 0) {
            if (++topCount == 2) error(u"root_has_sibling", e.begin);
            if (last_top_ < 0) {
                first_top_ = index;
            } else {
                elements_[last_top_].next_sibling = index;
            }
            last_top_ = index;
        } else {
            Element& parent = elements_[e.parent];
            if (parent.last_child < 0) {
                parent.first_child = index;
            } else {
                elements_[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
        }
    };

    // Text outside tags is never looked at: the scan jumps from one '<' to the next.
    size_t pos = text.find(u'<');
    while (pos != npos && pos < n) {
        size_t next = pos + 1;
        // A comment is skipped whole; one that never closes stops the scan.
        if (StartsWith(text, pos, u"<!--")) {
            const size_t close = text.find(u"-->", pos + 4);
            if (close == npos) {
                error(u"comment_tag_syntax", pos);
                break;
            }
            next = close + 3;
        } else if (StartsWith(text, pos, u"<![CDATA[")) {
            const size_t close = text.find(u"]]>", pos + 9);
            if (close == npos) {
                error(u"cdata_section_syntax", pos);
                break;
            }
            next = close + 3;
        } else if (StartsWith(text, pos, u"<![")) {
            // On these errors next stays pos + 1, so scanning goes on at the next '<'.
            error(u"cdata_section_syntax", pos);
        } else if (StartsWith(text, pos, u"<!-")) {
            error(u"comment_tag_syntax", pos);
        } else if (StartsWith(text, pos, u"<!DOCTYPE")) {
            // Ends at the first '>' outside quotes and outside the internal subset.
            size_t i = pos + 9;
            int depth = 0;
            bool done = false;
            while (i < n) {
                const char16_t c = text[i];
                if (c == u'"' || c == u'\'') {
                    const size_t close = text.find(c, i + 1);
                    // A quote that never closes leaves done false, which ends the scan with
                    // doctype_tag_syntax.
                    if (close == npos) break;
                    i = close + 1;
                    continue;
                }
                if (c == u'[') ++depth;
                if (c == u']' && depth > 0) --depth;
                if (c == u'>' && depth == 0) {
                    done = true;
                    break;
                }
                ++i;
            }
            if (!done) {
                error(u"doctype_tag_syntax", pos);
                break;
            }
            next = i + 1;
        } else if (StartsWith(text, pos, u"<!")) {
            error(u"exclamation_tag_syntax", pos);
            const size_t close = text.find(u'>', pos + 2);
            if (close == npos) break;
            next = close + 1;
        } else if (StartsWith(text, pos, u"<?")) {
            const size_t close = text.find(u"?>", pos + 2);
            if (close == npos) {
                error(u"unterminated_tag_syntax", pos);
                break;
            }
            next = close + 2;
        } else if (StartsWith(text, pos, u"</")) {
            const size_t nameEnd = NameEnd(text, pos + 2);
            const std::u16string_view name = text.substr(pos + 2, nameEnd - pos - 2);
            // The end tag must close before the next '<'.
            const size_t nextTag = text.find(u'<', nameEnd);
            // Restricting the search to the text before the next '<' makes "</a <b>" unterminated
            // instead of reaching the '>' of b.
            const size_t close = text.substr(0, nextTag == npos ? n : nextTag).find(u'>', nameEnd);
            // An empty or unterminated end tag is logged and otherwise ignored; no open element
            // ends.
            if (name.empty()) {
                error(u"first_tag_syntax", pos);
            } else if (close == npos) {
                error(u"unterminated_tag_syntax", pos);
            } else {
                next = close + 1;
                // The innermost open element of that name ends here; the ones inside it were
                // never ended.
                size_t match = open.size();
                // When no open element carries the name, the stack is not walked at all.
                if (countNames && openNames[name] == 0) match = 0;
                while (match > 0 && !NamesEqual(ElementName(open[match - 1]), name)) --match;
                if (match == 0) {
                    error(u"lone_end_tag", pos);
                } else {
                    // Elements left open inside the match end where the end tag begins. In
                    // "<a><b></a>", b gets content_end = end = 6 and a gets content_end 6 and end
                    // 10.
                    while (open.size() > match) {
                        error(u"unended_start_tag", elements_[open.back()].begin);
                        closeElement(open.back(), pos, pos);
                        popOpen();
                    }
                    closeElement(open.back(), pos, next);
                    popOpen();
                }
            }
        } else {
            const size_t nameEnd = NameEnd(text, pos + 1);
            if (nameEnd == pos + 1) {
                error(u"first_tag_syntax", pos);
            } else {
                size_t tagEnd = 0;
                bool emptyForm = false;
                // A visitor that never stops makes the scan walk every attribute to the tag's end.
                const TagScan scan = ScanStartTag(text, nameEnd, &tagEnd, &emptyForm, nullptr,
                                                  [](const TagAttribute&) { return false; });
                if (scan != TagScan::Ok) {
                    error(u"unterminated_tag_syntax", pos);
                } else {
                    Element e;
                    e.begin = pos;
                    e.tag_length = tagEnd - pos;
                    e.name_length = nameEnd - pos - 1;
                    e.empty_form = emptyForm;
                    // content_end equals end until an end tag arrives; an empty-form element keeps
                    // it that way.
                    e.content_end = e.end = tagEnd;
                    elements_.push_back(e);
                    const auto index = static_cast<int32_t>(elements_.size() - 1);
                    link(index);
                    if (!emptyForm) {
                        open.push_back(index);
                        if (countNames) ++openNames[ElementName(index)];
                    }
                    next = tagEnd;
                }
            }
        }
        pos = text.find(u'<', next);
    }
    // Elements still open at the end of the text end there, each logged as unended_start_tag.
    while (!open.empty()) {
        error(u"unended_start_tag", elements_[open.back()].begin);
        closeElement(open.back(), n, n);
        popOpen();
    }
    if (logErrors && errors > kMaxLoggedErrors) {
        AddLog(u"more_errors", Number16(errors - kMaxLoggedErrors));
    }
    if (topCount == 0 && logErrors) AddLog(u"no_root_element");
    return topCount == 1 && !illFormed;
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool XmlDocument::FindElement(std::u16string_view name) {
    // The search starts after current_, or at the first child of parent_, or at the first top
    // element. Repeated calls therefore step through the matches, and an empty name matches any
    // element.
    int32_t candidate;
    if (current_ >= 0) {
        candidate = elements_[current_].next_sibling;
    } else {
        candidate = parent_ >= 0 ? elements_[parent_].first_child : first_top_;
    }
    for (; candidate >= 0; candidate = elements_[candidate].next_sibling) {
        if (name.empty() || NamesEqual(ElementName(candidate), name)) {
            current_ = candidate;
            // The remembered child belongs to the element that was current.
            remembered_ = -1;
            return true;
        }
    }
    // On failure the cursor stays where it was.
    return false;
}

bool XmlDocument::EnterElement() {
    if (current_ < 0) return false;
    parent_ = current_;
    // The new current is the child last left through LeaveElement, or -1 so that FindElement
    // starts at the first child.
    current_ = remembered_;
    remembered_ = -1;
    return true;
}

bool XmlDocument::LeaveElement() {
    if (parent_ < 0) return false;
    // The child being left is remembered, so EnterElement on the same element returns to it.
    remembered_ = current_;
    current_ = parent_;
    // At the top level parent_ becomes -1, and a further LeaveElement fails.
    parent_ = elements_[parent_].parent;
    return true;
}

bool XmlDocument::FindAttribute(int32_t element, std::u16string_view name,
                                AttributeSpan* out) const {
    if (element < 0) return false;
    const Element& e = elements_[element];
    // Cutting the view at the end of the start tag keeps the scan, quoted values included, out of
    // the content. The scan starts just after the name.
    const std::u16string_view tag = std::u16string_view(text_).substr(0, e.begin + e.tag_length);
    size_t tagEnd = 0;
    bool emptyForm = false;
    bool found = false;
    ScanStartTag(tag, e.begin + 1 + e.name_length, &tagEnd, &emptyForm, nullptr,
                 [&](const TagAttribute& a) {
                     if (!NamesEqual(tag.substr(a.name_begin, a.name_end - a.name_begin), name))
                         return false;
                     out->name_begin = a.name_begin;
                     out->name_length = a.name_end - a.name_begin;
                     out->value_begin = a.value_begin;
                     out->value_length = a.value_end - a.value_begin;
                     out->span_end = a.span_end;
                     out->has_value = a.has_value;
                     found = true;
                     return true;
                 });
    // An attribute is not found when the scan reports Unterminated within the view before reaching
    // it.
    return found;
}

std::u16string XmlDocument::GetAttribute(std::u16string_view name) const {
    AttributeSpan span;
    if (!FindAttribute(current_, name, &span)) return {};
    // A missing attribute and an empty or valueless one both give an empty string; HasAttribute
    // tells them apart.
    return DecodeReferences(std::u16string_view(text_).substr(span.value_begin, span.value_length));
}

bool XmlDocument::HasAttribute(std::u16string_view name) const {
    AttributeSpan span;
    return FindAttribute(current_, name, &span);
}

std::u16string XmlDocument::DecodeReferences(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        const char16_t c = value[i];
        if (c == u'&') {
            // A reference is '&', at most 9 characters and ';'.
            const size_t semicolon = value.substr(i + 1, 10).find(u';');
            if (semicolon != npos && DecodeReference(value.substr(i + 1, semicolon), out)) {
                i += semicolon + 2;
                continue;
            }
        }
        // An '&' that starts no known reference is copied as it stands.
        out.push_back(c);
        ++i;
    }
    return out;
}

std::u16string XmlDocument::EscapeValue(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    for (char16_t c : value) {
        // All five characters are escaped, so the result can sit in either kind of quote.
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'\'':
                out += u"&apos;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Creation

// Replaces text_[pos, pos + removeLength) by `insert` and moves the index along. Offsets that
// start something (begin, content_end) move when they are at or after the replaced part; offsets
// that end something (end) move when they are after pos. Callers fix the element they rewrote.
void XmlDocument::Splice(size_t pos, size_t removeLength, std::u16string_view insert,
                         int32_t container) {
    text_.replace(pos, removeLength, insert);
    const auto delta =
        static_cast<std::ptrdiff_t>(insert.size()) - static_cast<std::ptrdiff_t>(removeLength);
    auto moved = [delta](size_t offset) { return size_t(std::ptrdiff_t(offset) + delta); };
    const size_t after = pos + removeLength;
    for (Element& e : elements_) {
        // Without an end tag (empty form, or never ended) the content ends with the element.
        const bool noEndTag = e.content_end == e.end;
        if (e.begin >= after) e.begin = moved(e.begin);
        // An element that ends exactly at pos, such as the sibling an insertion follows, does not
        // grow.
        if (e.end > pos) e.end = moved(e.end);
        if (noEndTag) {
            e.content_end = e.end;
        } else if (e.content_end >= after) {
            e.content_end = moved(e.content_end);
        }
    }
    // Elements that receive the insertion grow even when they ended right there (never ended).
    for (int32_t x = container; x >= 0; x = elements_[x].parent) {
        Element& e = elements_[x];
        if (e.end == pos) {
            e.end = moved(e.end);
            if (e.content_end == pos) e.content_end = moved(e.content_end);
        }
    }
}

bool XmlDocument::AddElement(std::u16string_view name) {
    // The name must be non-empty and made only of name characters.
    if (name.empty() || NameEnd(name, 0) != name.size()) return false;
    const std::u16string tag = u"<" + std::u16string(name) + u"/>";

    Element added;
    added.tag_length = tag.size();
    added.name_length = name.size();
    added.empty_form = true;
    added.parent = parent_;
    const auto index = static_cast<int32_t>(elements_.size());

    // The new element goes after current_, else after the last child of parent_, else after the
    // last top element.
    int32_t previous = -1;  // sibling the new element follows
    if (current_ >= 0) {
        previous = current_;
    } else if (parent_ >= 0) {
        previous = elements_[parent_].last_child;
    } else {
        previous = last_top_;
    }

    if (previous >= 0) {
        const size_t at = elements_[previous].end;
        // It goes on a new line after previous ends. Passing parent_ lets ancestors that end right
        // there grow with it.
        Splice(at, 0, u"\r\n" + tag, parent_);
        added.begin = at + 2;
    } else if (parent_ >= 0) {
        Element& parent = elements_[parent_];
        if (parent.empty_form) {
            // "<p .../>" becomes "<p ...>\r\n<child/>\r\n</p>". Stray slashes just before the
            // closing "/>" go too, or the start tag would still end in "/>".
            const size_t close = parent.begin + parent.tag_length - 1;
            size_t slashes = close - 1;
            while (slashes > parent.begin + 1 + parent.name_length && text_[slashes - 1] == u'/')
                --slashes;
            const size_t removed = close + 1 - slashes;
            const std::u16string replacement =
                u">\r\n" + tag + u"\r\n</" + std::u16string(ElementName(parent_)) + u">";
            Splice(slashes, removed, replacement);
            Element& p = elements_[parent_];
            // Continuing with child "c": tag_length drops by 2 to cover "<p>", and the text
            // becomes "<p>\r\n<c/>\r\n</p>".
            p.tag_length -= removed - 1;
            p.empty_form = false;
            // In that example end moved from 5 to 15, so content_end is 15 - 4 = 11, where "</p>"
            // starts.
            p.content_end = p.end - (p.name_length + 3);
            added.begin = slashes + 3;
        } else {
            // A parent with an end tag but no children gets the new element just before its end
            // tag. Splice moves that content_end past the insertion.
            const size_t at = parent.content_end;
            Splice(at, 0, u"\r\n" + tag + u"\r\n", parent_);
            added.begin = at + 2;
        }
    } else {
        // The first element at the top level goes on a line after whatever text is there.
        std::u16string insert;
        if (!text_.empty() && text_.back() != u'\n') insert = u"\r\n";
        // Splice moves the end of an element that ends exactly at the text's end.
        added.begin = text_.size() + insert.size();
        insert += tag;
        insert += u"\r\n";
        Splice(text_.size(), 0, insert);
    }
    // Offsets are set after Splice, and the element is pushed only at the end, so Splice never
    // shifts it.
    added.content_end = added.end = added.begin + tag.size();

    // Link the new element after `previous` (or first) among its siblings.
    if (previous >= 0) {
        added.next_sibling = elements_[previous].next_sibling;
        elements_[previous].next_sibling = index;
    } else if (parent_ >= 0) {
        added.next_sibling = elements_[parent_].first_child;
        elements_[parent_].first_child = index;
    } else {
        added.next_sibling = first_top_;
        first_top_ = index;
    }
    // Without a following sibling the new element becomes the last child, or the last top element.
    if (added.next_sibling < 0) {
        if (parent_ >= 0) {
            elements_[parent_].last_child = index;
        } else {
            last_top_ = index;
        }
    }
    elements_.push_back(added);
    // The new element becomes current, and nothing is remembered inside it.
    current_ = index;
    remembered_ = -1;
    return true;
}

bool XmlDocument::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (current_ < 0 || name.empty() || NameEnd(name, 0) != name.size()) return false;
    // The value is always written escaped and in double quotes.
    const std::u16string quoted = u"\"" + EscapeValue(value) + u"\"";
    const Element& e = elements_[current_];
    AttributeSpan span;
    std::ptrdiff_t growth;
    if (FindAttribute(current_, name, &span)) {
        if (span.has_value) {
            // Replace the value with its quotes (an unquoted value has none).
            const bool wasQuoted = span.span_end > span.value_begin + span.value_length;
            const size_t from = wasQuoted ? span.value_begin - 1 : span.value_begin;
            const size_t length = span.span_end - from;
            Splice(from, length, quoted);
            growth = std::ptrdiff_t(quoted.size()) - std::ptrdiff_t(length);
        } else {
            const std::u16string insert = u"=" + quoted;
            // A valueless attribute gets ="value" right after its name.
            Splice(span.span_end, 0, insert);
            growth = std::ptrdiff_t(insert.size());
        }
    } else {
        // After the attributes already there.
        size_t attributesEnd = e.begin + 1 + e.name_length;
        size_t tagEnd = 0;
        bool emptyForm = false;
        const std::u16string_view tag =
            std::u16string_view(text_).substr(0, e.begin + e.tag_length);
        // The new attribute goes right after the last one, before any blanks, '/' or '>' that
        // close the tag.
        ScanStartTag(tag, attributesEnd, &tagEnd, &emptyForm, &attributesEnd,
                     [](const TagAttribute&) { return false; });
        const std::u16string insert = u" " + std::u16string(name) + u"=" + quoted;
        Splice(attributesEnd, 0, insert);
        growth = std::ptrdiff_t(insert.size());
    }
    // Splice leaves the start of this element in place and moves its end, but tag_length is a
    // length and is grown here.
    elements_[current_].tag_length =
        size_t(std::ptrdiff_t(elements_[current_].tag_length) + growth);
    return true;
}

}  // namespace brevant
