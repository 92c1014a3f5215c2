// Reader for INI-style text files (language files, the settings key file).
// The file is read at every lookup so that a change on disk is seen at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// Decodes file bytes: UTF-16LE with BOM, UTF-8 with or without BOM.
std::u16string DecodeTextFile(std::string_view bytes);
// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Looks up key in [section] of INI text. Section and key names compare ASCII case-insensitively,
// blanks around names and values are dropped, a value wrapped in one pair of quotes loses them,
// lines starting with ';' or '#' are comments. The first matching entry wins.
std::optional<std::u16string> IniLookup(std::u16string_view text, std::u16string_view section,
                                        std::u16string_view key);
bool IniHasSection(std::u16string_view text, std::u16string_view section);
// Returns the text with key set in section (section appended when missing); CRLF-neutral.
std::u16string IniSet(std::u16string_view text, std::u16string_view section,
                      std::u16string_view key, std::u16string_view value);

}  // namespace brevant
