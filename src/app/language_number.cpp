/*
 * Reads and writes the interface language number, kept as the "LCID" text of the key
 * "SOFTWARE\<application name>". ReadLanguageNumber opens the key, or creates it when it is
 * missing, and parses its text with ParseDecimalPrefix; a result of 0 turns into the default,
 * which is also stored. WriteLanguageNumber creates a missing key before it stores the number's
 * decimal text.
 */
#include "app/language_number.h"

#include <climits>
#include <string>

namespace brevant {

std::u16string LanguageKeyPath(std::u16string_view applicationName) {
    return u"SOFTWARE\\" + std::u16string(applicationName);
}

int ParseDecimalPrefix(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    // Only a sign that comes first after the blanks is taken, so "--5" stops at the second '-' and
    // gives 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // The check runs after each digit, so value never overflows long long. For example,
        // "-2147483648" reaches 2147483648 > INT_MAX and gives INT_MIN, and "99999999999" gives
        // INT_MAX.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

int ReadLanguageNumber(const SettingsKeyStore& store, std::u16string_view applicationName) {
    const std::u16string keyPath = LanguageKeyPath(applicationName);
    int result = kUnreachableKeyLanguageNumber;
    switch (store.Open(keyPath)) {
        case KeyOpenResult::Opened:
            result = ParseDecimalPrefix(store.QueryString(keyPath, u"LCID").value_or(u""));
            break;
        case KeyOpenResult::NotFound:
            if (store.Create(keyPath)) result = 0;
            break;
        case KeyOpenResult::AccessDenied:
            break;
    }
    // A stored "0", a non-number such as "abc", and a newly created key all arrive here as 0. An
    // unreachable key keeps 2052 and is not written.
    if (result == 0) {
        result = kDefaultLanguageNumber;
        store.SetString(keyPath, u"LCID", u"1033");
    }
    return result;
}

bool WriteLanguageNumber(const SettingsKeyStore& store, std::u16string_view applicationName,
                         int number) {
    const std::u16string keyPath = LanguageKeyPath(applicationName);
    if (store.Open(keyPath) == KeyOpenResult::NotFound && !store.Create(keyPath)) return false;
    // std::to_string gives only ASCII digits and '-', so widening each char to char16_t keeps the
    // text unchanged.
    const std::string digits = std::to_string(number);
    return store.SetString(keyPath, u"LCID", std::u16string(digits.begin(), digits.end()));
}

}  // namespace brevant
