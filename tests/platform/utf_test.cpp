/*
 * Checks that UTF-8 and UTF-16 round-trip characters of one to four bytes. IsValidUtf8 must reject
 * overlong, surrogate, out-of-range, truncated and stray continuation bytes, and such input must
 * come out of either direction as U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"

namespace brevant {
namespace {

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
    EXPECT_EQ(Utf8ToUtf16("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB9"), u"Aé中🎹");
    EXPECT_EQ(Utf16ToUtf8(u"Aé中🎹"), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB9");
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ascii", "abc", true},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE4\xB8", false},
        {"lone continuation", "\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
        if (!c.valid) {
            EXPECT_NE(Utf8ToUtf16(c.bytes).find(u'\xFFFD'), std::u16string::npos);
        }
    }
    // A lone high surrogate becomes EF BF BD, the UTF-8 bytes of U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brevant
