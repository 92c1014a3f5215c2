/*
 * Turns the bytes of an XML file into UTF-16 text and back, and logs each decision as a named line
 * in a log the caller passes in. DecodeXmlBytes takes the character set from a byte-order mark if
 * there is one. Otherwise it uses an XML declaration or HTML meta charset in the first kilobyte,
 * then a leading '<', then a UTF-8 validity check. It decodes UTF-16 and UTF-8 by hand and any
 * other set through iconv. EncodeXmlText reads the declaration back out of the text to choose the
 * output set. It falls back to UTF-8 when nothing is declared, when a Unicode name is declared, or
 * when iconv cannot open the set. Both iconv paths work on little-endian UTF-16 byte buffers that
 * grow by doubling.
 */
#include "files/xml_text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/utf.h"

namespace brevant {
namespace {

// Widens each byte to one UTF-16 unit, so only ASCII input keeps its meaning; it is used for
// numbers and charset names.
std::u16string Ascii16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string Number16(size_t value) {
    return Ascii16(std::to_string(value));
}

// Lowers ASCII letters only; every other unit is returned unchanged.
char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

// Case-insensitive search of an ASCII needle.
size_t FindNoCase(std::u16string_view hay, std::string_view needle, size_t from) {
    // The needle must be given in lower case, because only the haystack is lowered; a `from` past
    // the end makes the loop run zero times and yields npos.
    if (needle.size() > hay.size()) return std::u16string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && Lower(hay[i + k]) == char16_t(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::u16string_view::npos;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Reads `name = value` where the value is quoted or ends at a blank, quote, ';', '?', '/' or
// '>'. `pos` points just after the attribute name.
std::string ReadAssignedValue(std::u16string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    // Without '=' the name carries no value, and the empty result tells the caller to keep
    // looking.
    if (pos >= text.size() || text[pos] != u'=') return {};
    ++pos;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::string value;
    // A quoted value runs to the matching quote; a value missing its closing quote runs to the end
    // of the text.
    if (pos < text.size() && (text[pos] == u'"' || text[pos] == u'\'')) {
        const char16_t quote = text[pos++];
        // At most 64 characters are collected; any non-ASCII unit becomes '?', which the
        // plain-name check below then rejects.
        while (pos < text.size() && text[pos] != quote && value.size() < 64) {
            value.push_back(text[pos] < 0x80 ? char(text[pos]) : '?');
            ++pos;
        }
    } else {
        // Unquoted example: in content="text/html; charset=iso-8859-1" the search lands on
        // charset, and the value stops at the closing '"', giving iso-8859-1.
        while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != u'"' &&
               text[pos] != u'\'' && text[pos] != u';' && text[pos] != u'>' && text[pos] != u'/' &&
               text[pos] != u'?' && value.size() < 64) {
            value.push_back(text[pos] < 0x80 ? char(text[pos]) : '?');
            ++pos;
        }
    }
    // Only plain charset names are usable.
    for (char c : value) {
        // Any other character, such as a blank inside quotes, empties the whole value.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
              c == ':'))
            return {};
    }
    return value;
}

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsUtf8Name(const std::string& upper) {
    // Expects an upper-cased name, as made by Upper.
    return upper == "UTF-8" || upper == "UTF8";
}

bool IsWideUnicodeName(const std::string& upper) {
    // These are prefix tests, so UTF-16LE, UTF-16BE, UCS-2BE and the like all count; UNICODE must
    // match whole.
    return upper.rfind("UTF-16", 0) == 0 || upper.rfind("UTF16", 0) == 0 ||
           upper.rfind("UTF-32", 0) == 0 || upper.rfind("UTF32", 0) == 0 ||
           upper.rfind("UCS-2", 0) == 0 || upper.rfind("UCS2", 0) == 0 ||
           upper.rfind("UCS-4", 0) == 0 || upper.rfind("UCS4", 0) == 0 || upper == "UNICODE";
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong two-byte forms, and F5 to FF
    // would lead past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Number of bytes at the end that form the start of a cut-off multi-byte sequence (0 if none).
size_t CutTailLength(std::string_view bytes) {
    const size_t n = bytes.size();
    // Walks back over at most three trailing continuation bytes to the lead byte. Example: bytes
    // ending E2 82 give k = 2 at E2, whose length 3 exceeds 2, so 2 is returned. A complete
    // sequence, a final ASCII byte or three continuation bytes in a row give 0.
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[n - k]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const int len = Utf8SequenceLength(c);
        return (len > 1 && size_t(len) > k) ? k : 0;
    }
    return 0;
}

// UTF-8 to UTF-16 in one pass. Invalid bytes become U+FFFD each; *valid tells whether there were
// any. Runs of ASCII are copied eight bytes at a time.
std::u16string DecodeUtf8(std::string_view bytes, bool* valid) {
    // Each input byte yields at most one output unit (a four-byte sequence yields two), so this
    // size is enough; the string is shrunk to what was written at the end.
    std::u16string out(bytes.size(), u'\0');
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    *valid = true;
    while (p < end) {
        if (end - p >= 8) {
            uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            // No byte of the eight has its high bit set, so all are ASCII and widen directly.
            if ((chunk & 0x8080808080808080ull) == 0) {
                for (int k = 0; k < 8; ++k) o[k] = p[k];
                o += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            *o++ = b0;
            ++p;
            continue;
        }
        const int len = Utf8SequenceLength(b0);
        char32_t cp = 0;
        // A sequence running past the end of the input is treated as invalid from its lead byte.
        bool ok = len > 1 && end - p >= len;
        if (ok) {
            cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            for (int k = 1; k < len; ++k) {
                if ((p[k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (p[k] & 0x3F);
            }
        }
        // Overlong forms, surrogates and values beyond Unicode are invalid too.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only the lead byte is consumed, so the bytes after it are tried again as the start of
        // the next character.
        if (!ok) {
            *valid = false;
            *o++ = u'\uFFFD';
            ++p;
            continue;
        }
        // Characters above U+FFFF become a surrogate pair; e.g. U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        p += len;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

}  // namespace

void AppendXmlLog(std::u16string& log, std::u16string_view name, std::u16string_view detail) {
    // The detail and its blank are left out when the detail is empty.
    log.append(name);
    if (!detail.empty()) {
        log.push_back(u' ');
        log.append(detail);
    }
    log.push_back(u'\n');
}

std::string FindDeclaredEncoding(std::u16string_view head) {
    const size_t decl = FindNoCase(head, "<?xml", 0);
    if (decl != std::u16string_view::npos) {
        // The tag stops before "?>" (or runs to the end of the head when there is none), so the
        // encoding search cannot reach past the declaration.
        const size_t close = head.find(u"?>", decl);
        const std::u16string_view tag =
            head.substr(decl, close == std::u16string_view::npos ? head.npos : close - decl);
        // 8 is the length of "encoding", so reading starts just after the word.
        const size_t at = FindNoCase(tag, "encoding", 0);
        if (at != std::u16string_view::npos) {
            std::string value = ReadAssignedValue(tag, at + 8);
            // An unusable declared value falls through to the meta search rather than ending it.
            if (!value.empty()) return value;
        }
    }
    // Each <meta tag is tried in turn and the first with a usable charset wins; the 7 below is the
    // length of "charset".
    for (size_t meta = FindNoCase(head, "<meta", 0); meta != std::u16string_view::npos;
         meta = FindNoCase(head, "<meta", meta + 5)) {
        const size_t close = head.find(u'>', meta);
        const std::u16string_view tag =
            head.substr(meta, close == std::u16string_view::npos ? head.npos : close - meta);
        const size_t at = FindNoCase(tag, "charset", 0);
        if (at == std::u16string_view::npos) continue;
        std::string value = ReadAssignedValue(tag, at + 7);
        if (!value.empty()) return value;
    }
    return {};
}

bool IsValidUtf8AllowingCutEnd(std::string_view bytes) {
    // Only when the whole check fails is a cut-off tail stripped and the rest checked again; a
    // tail of 0 means the failure lies elsewhere.
    if (IsValidUtf8(bytes)) return true;
    const size_t tail = CutTailLength(bytes);
    return tail > 0 && IsValidUtf8(bytes.substr(0, bytes.size() - tail));
}

bool ConvertCharsetToUtf16(std::string_view bytes, const std::string& charset, std::u16string* out,
                           size_t* lost, bool* truncated) {
    // UTF-16LE output lets the buffer be read back as byte pairs without any order mark.
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->clear();
    *lost = 0;
    *truncated = false;
    // Four output bytes per input byte plus slack; E2BIG below doubles the buffer and the loop
    // resumes from `produced`.
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t produced = 0;
    while (inLeft > 0) {
        char* outPtr = buffer.data() + produced;
        size_t outLeft = buffer.size() - produced;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        produced = buffer.size() - outLeft;
        // iconv returns something other than -1 only once all input has been converted.
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            buffer.resize(buffer.size() * 2);
        } else if (errno == EILSEQ) {
            // One byte that does not convert: replace it and go on.
            if (buffer.size() - produced < 2) buffer.resize(buffer.size() * 2);
            // The bytes FD FF are U+FFFD in little-endian order; the failing input byte is then
            // stepped over by one.
            buffer[produced++] = char(0xFD);
            buffer[produced++] = char(0xFF);
            ++in;
            --inLeft;
            ++*lost;
        } else {  // EINVAL: the input ends inside a sequence
            *truncated = true;
            break;
        }
    }
    // Flush any shift state.
    char* outPtr = buffer.data() + produced;
    size_t outLeft = buffer.size() - produced;
    // Null input asks a stateful set to write its closing shift sequence into what is left of the
    // buffer.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    produced = buffer.size() - outLeft;
    iconv_close(cd);
    // An odd trailing byte, if any, is dropped by the halving.
    out->resize(produced / 2);
    for (size_t i = 0; i < produced / 2; ++i) {
        (*out)[i] = char16_t(static_cast<unsigned char>(buffer[2 * i]) |
                             (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
    }
    return true;
}

std::u16string DecodeXmlBytes(std::string_view bytes, std::u16string& log, std::string* encoding) {
    std::string charset;
    auto startsWith = [&](std::string_view mark) {
        return bytes.size() >= mark.size() && bytes.substr(0, mark.size()) == mark;
    };
    // A mark decides the set outright and is removed, so it never reaches the text.
    if (startsWith("\xEF\xBB\xBF")) {
        charset = "UTF-8";
        bytes.remove_prefix(3);
    } else if (startsWith("\xFF\xFE")) {
        charset = "UTF-16LE";
        bytes.remove_prefix(2);
    } else if (startsWith("\xFE\xFF")) {
        charset = "UTF-16BE";
        bytes.remove_prefix(2);
    }
    if (!charset.empty()) AppendXmlLog(log, u"bom", Ascii16(charset));

    if (charset.empty()) {
        // Only the first 1024 bytes are searched; declaration markup is ASCII, so decoding them as
        // UTF-8 reads it for any ASCII-compatible set.
        const std::u16string head =
            Utf8ToUtf16(bytes.substr(0, std::min<size_t>(1024, bytes.size())));
        charset = FindDeclaredEncoding(head);
        // A file starting with '<' that declares nothing is taken as UTF-8 without a detection
        // entry.
        if (charset.empty() && !bytes.empty() && bytes[0] == '<') charset = "UTF-8";
        if (charset.empty()) {
            // Otherwise a UTF-8 check decides between UTF-8 and the ANSI set; e.g. a lone 0xE9
            // byte followed by an ASCII letter fails the check and selects the ANSI set.
            charset = IsValidUtf8AllowingCutEnd(bytes) ? "UTF-8" : std::string(kAnsiCharset);
            AppendXmlLog(log, u"utf8_detection", Ascii16(charset));
        }
    }

    std::u16string text;
    const std::string upper = Upper(charset);
    // Taken for a UTF-16 mark, or for a declared name equal to UTF-16LE or UTF-16BE ignoring case.
    if (upper == "UTF-16LE" || upper == "UTF-16BE") {
        const bool big = upper == "UTF-16BE";
        // An odd last byte cannot form a unit and is dropped; e.g. 7 bytes give 3 units.
        if (bytes.size() % 2 != 0) {
            AppendXmlLog(log, u"truncation_error", u"odd byte count");
            bytes.remove_suffix(1);
        }
        text.resize(bytes.size() / 2);
        for (size_t i = 0; i < text.size(); ++i) {
            const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
            const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
            // Units are assembled by hand in the chosen byte order, with no check of surrogate
            // pairing.
            text[i] = big ? char16_t((b0 << 8) | b1) : char16_t(b0 | (b1 << 8));
        }
        if (big) AppendXmlLog(log, u"endian_swap");
    } else if (IsUtf8Name(upper) || IsWideUnicodeName(upper)) {
        // A declaration of UTF-16 or UTF-32 without a byte-order mark was itself readable as
        // 8-bit text, so the file is 8-bit: read it as UTF-8.
        if (!IsUtf8Name(upper)) charset = "UTF-8";
        bool valid = true;
        text = DecodeUtf8(bytes, &valid);
        if (!valid) {
            // A failure caused only by a cut-off final sequence is redone without the tail and
            // ends in one U+FFFD. Any other failure keeps the first decoding, with one U+FFFD per
            // bad byte.
            const size_t tail = CutTailLength(bytes);
            if (tail > 0 && IsValidUtf8(bytes.substr(0, bytes.size() - tail))) {
                // A sequence cut off by the end of the file stands for one lost character.
                AppendXmlLog(log, u"truncation_error", Number16(tail));
                text = DecodeUtf8(bytes.substr(0, bytes.size() - tail), &valid);
                text.push_back(u'\uFFFD');
            } else {
                AppendXmlLog(log, u"conversion_loss", u"invalid UTF-8");
            }
        }
    } else {
        size_t lost = 0;
        bool truncated = false;
        // An unknown set is replaced by the ANSI set for a second attempt; the entry below names
        // the set actually used.
        if (!ConvertCharsetToUtf16(bytes, charset, &text, &lost, &truncated)) {
            charset = std::string(kAnsiCharset);
            ConvertCharsetToUtf16(bytes, charset, &text, &lost, &truncated);
        }
        AppendXmlLog(log, u"converted_from", Ascii16(charset));
        if (truncated) AppendXmlLog(log, u"truncation_error");
        if (lost > 0) AppendXmlLog(log, u"conversion_loss", Number16(lost));
    }

    // The find avoids a full count when, as usual, there is no NUL.
    const size_t nulls = text.find(u'\0') == std::u16string::npos
                             ? 0
                             : static_cast<size_t>(std::count(text.begin(), text.end(), u'\0'));
    if (nulls > 0) {
        text.erase(std::remove(text.begin(), text.end(), u'\0'), text.end());
        AppendXmlLog(log, u"nulls_removed", Number16(nulls));
    }
    // The name reported is the one actually decoded with, so a declared UCS-2 or UTF-32 name comes
    // back as UTF-8.
    if (encoding) *encoding = charset;
    return text;
}

std::string EncodeXmlText(std::u16string_view text, std::u16string& log, std::string* encoding) {
    // The output set comes from the declaration in the text itself, searched in its first 1024
    // units.
    std::string charset = FindDeclaredEncoding(text.substr(0, std::min<size_t>(1024, text.size())));
    const std::string upper = Upper(charset);
    if (charset.empty() || IsUtf8Name(upper) || IsWideUnicodeName(upper)) {
        // No mark is written, so a UTF-16 declaration is saved as 8-bit text, which the reader
        // takes as UTF-8 again.
        if (encoding) *encoding = "UTF-8";
        return Utf16ToUtf8(text);
    }
    iconv_t cd = iconv_open(charset.c_str(), "UTF-16LE");
    // A set iconv does not know is written as UTF-8, and *encoding says so.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (encoding) *encoding = "UTF-8";
        return Utf16ToUtf8(text);
    }
    // The text is laid out as little-endian bytes to match the UTF-16LE source given to
    // iconv_open.
    std::string in(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        in[2 * i] = char(text[i] & 0xFF);
        in[2 * i + 1] = char(text[i] >> 8);
    }
    // Four bytes per unit plus slack; a set needing more grows the buffer by doubling on E2BIG.
    std::string out(text.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    size_t produced = 0;
    size_t lost = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + produced;
        size_t outLeft = out.size() - produced;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        produced = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A character the set cannot hold (or a lone surrogate): write '?' and skip it.
        if (out.size() - produced < 1) out.resize(out.size() * 2);
        out[produced++] = '?';
        const auto unit = char16_t(static_cast<unsigned char>(inPtr[0]) |
                                   (static_cast<unsigned char>(inPtr[1]) << 8));
        size_t skip = 2;
        // A high surrogate followed by a low one is one character, so both units (4 bytes) are
        // skipped behind a single '?'; otherwise one unit is skipped.
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
            const auto next = char16_t(static_cast<unsigned char>(inPtr[2]) |
                                       (static_cast<unsigned char>(inPtr[3]) << 8));
            if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
        }
        // The min keeps the pointer inside the input when fewer bytes remain than the skip.
        inPtr += std::min(skip, inLeft);
        inLeft -= std::min(skip, inLeft);
        ++lost;
    }
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    // Flushes any closing shift sequence before the buffer is cut to the bytes produced.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    produced = out.size() - outLeft;
    iconv_close(cd);
    out.resize(produced);
    AppendXmlLog(log, u"converted_to", Ascii16(charset));
    if (lost > 0) AppendXmlLog(log, u"conversion_loss", Number16(lost));
    if (encoding) *encoding = charset;
    return out;
}

}  // namespace brevant
