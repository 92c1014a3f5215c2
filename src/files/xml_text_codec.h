// Byte <-> UTF-16 conversions for XML files: encoding detection on reading, the declared
// encoding on writing. Legacy character sets go through iconv.
#pragma once

#include <string>
#include <string_view>

namespace brevant {

// The character set used where the text gives no usable one ("ANSI").
inline constexpr std::string_view kAnsiCharset = "WINDOWS-1252";

// Appends one log entry: the name, then the detail after a blank, then a line feed.
void AppendXmlLog(std::u16string& log, std::u16string_view name, std::u16string_view detail = {});

// The encoding named by an XML declaration (encoding="...") or an HTML meta element
// (charset=...) within the text; empty when none.
std::string FindDeclaredEncoding(std::u16string_view head);

// True when the bytes are UTF-8, counting a multi-byte sequence cut off at the end as valid.
bool IsValidUtf8AllowingCutEnd(std::string_view bytes);

// Decodes the bytes of an XML file into UTF-16 text (byte-order mark, declaration, UTF-8
// detection, NULs dropped) and logs what it did. *encoding receives the name used.
std::u16string DecodeXmlBytes(std::string_view bytes, std::u16string& log, std::string* encoding);

// Encodes the text for writing: in its declared encoding when iconv knows it, else UTF-8.
// Never adds a byte-order mark. *encoding receives the name used.
std::string EncodeXmlText(std::u16string_view text, std::u16string& log, std::string* encoding);

// Converts bytes in `charset` to UTF-16 with iconv. Bytes that do not convert become U+FFFD and
// are counted in *lost; *truncated is set when the bytes end inside a multi-byte sequence.
// False when iconv does not know the character set.
bool ConvertCharsetToUtf16(std::string_view bytes, const std::string& charset, std::u16string* out,
                           size_t* lost, bool* truncated);

}  // namespace brevant
