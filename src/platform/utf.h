// Conversions between the program's UTF-16 text and UTF-8 (files, database, OS calls).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// Invalid UTF-8 sequences become U+FFFD; the conversion never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// UTF-32 text as hidapi returns it (wchar_t is 32 bits on Linux).
std::u16string WideToUtf16(const wchar_t* text);

std::u16string AsciiLower(std::u16string_view text);
// The decimal number a text begins with (blanks and a sign allowed before it), limited to the
// range of int; nullopt when it begins with no digit.
std::optional<int> LeadingNumber(std::u16string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace brevant
