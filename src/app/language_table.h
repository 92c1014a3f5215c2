// Localised interface texts: "<program folder>language/<number>.lan", an INI file with the
// sections "MAIN.DIALOG", "KB.DIALOG" and "SYS". The file is read at every lookup, so a language
// change shows at the next lookup.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace brevant {

inline constexpr size_t kMaxLanguageTextLength = 259;

class LanguageTable {
  public:
    LanguageTable(std::string programFolder, const std::atomic<int>& languageNumber)
        : programFolder_(std::move(programFolder)), languageNumber_(languageNumber) {}

    // Empty when the file, the section or the number is missing; at most 259 UTF-16 units.
    std::u16string Lookup(std::string_view section, int number) const;
    std::string FilePath() const;

  private:
    std::string programFolder_;
    const std::atomic<int>& languageNumber_;
};

}  // namespace brevant
