/*
 * Turns the leading number of a UTF-16 text into a 32-bit integer in base 10 or 16. Reading stops
 * at the first character that is not a digit.
 */
#include "files/number_text.h"

#include <algorithm>
#include <limits>

namespace brevant {
namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

int DigitValue(char16_t c, int base) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    // Letters are read for every base but rejected here when too large, so 'a' gives -1 in base
    // 10.
    return d < base ? d : -1;
}

int32_t ParsePrefix(std::u16string_view text, int base) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and stops
    // at 'x'.
    if (base == 16 && i + 2 < text.size() && text[i] == u'0' &&
        (text[i + 1] == u'x' || text[i + 1] == u'X') && DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    int64_t value = 0;
    // Digits build up in 64 bits and stick at 2^31. A negative text can therefore reach INT32_MIN
    // while a positive one is cut to INT32_MAX, so "-99999999999" gives -2147483648.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0) break;
        value = value * base + d;
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, kLimit - 1));
}

}  // namespace

int32_t ParseHexPrefix(std::u16string_view text) {
    return ParsePrefix(text, 16);
}

int32_t ParseDecimalText(std::u16string_view text) {
    return ParsePrefix(text, 10);
}

}  // namespace brevant
