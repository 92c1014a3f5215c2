/*
 * Looks up one localised text by section and number in the language file chosen by the current
 * language number, reading and decoding the whole file again on every call.
 */
#include "app/language_table.h"

#include "platform/ini_file.h"
#include "platform/utf.h"

namespace brevant {

std::string LanguageTable::FilePath() const {
    return programFolder_ + "language/" + std::to_string(languageNumber_.load()) + ".lan";
}

std::u16string LanguageTable::Lookup(std::string_view section, int number) const {
    const auto bytes = ReadFileBytes(FilePath());
    if (!bytes) return {};
    const std::string key = std::to_string(number);
    auto text = IniLookup(DecodeTextFile(*bytes), Utf8ToUtf16(section), Utf8ToUtf16(key))
                    .value_or(std::u16string());
    // The cut counts UTF-16 units, not characters.
    if (text.size() > kMaxLanguageTextLength) text.resize(kMaxLanguageTextLength);
    return text;
}

}  // namespace brevant
