// The interface language number (a Windows locale id such as 1033, 2052, 1028) and where it is
// kept between runs.
#pragma once

#include <string_view>

#include "platform/settings_key.h"

namespace brevant {

inline constexpr int kDefaultLanguageNumber = 1033;
inline constexpr int kUnreachableKeyLanguageNumber = 2052;

// Key path "SOFTWARE\<application name>" made for the given application name.
std::u16string LanguageKeyPath(std::u16string_view applicationName);

// Start-up rule: an existing key gives its "LCID" value (0 when missing or not a number);
// a missing key is created and gives 0; a key that can be neither opened nor created gives 2052.
// A result of 0 becomes 1033 and "1033" is stored; any other result is used as it is.
int ReadLanguageNumber(const SettingsKeyStore& store, std::u16string_view applicationName);
// Stores the number as the "LCID" text of the key (used by a language change).
bool WriteLanguageNumber(const SettingsKeyStore& store, std::u16string_view applicationName,
                         int number);

// Decimal text to integer the way the start-up reads it: leading blanks and sign allowed,
// digits up to the first other character, 0 when there are none.
int ParseDecimalPrefix(std::u16string_view text);

}  // namespace brevant
