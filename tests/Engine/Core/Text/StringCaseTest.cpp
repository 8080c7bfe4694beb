/*
 * Checks case conversion and the comparisons with and without case. Case folding covers the ASCII
 * letters and leaves other bytes alone. One table runs each pair of texts through the member
 * functions and their free counterparts, so both forms must agree. A separate test covers zero
 * bytes, which the table's C strings cannot carry.
 */
#include "Core/Text/StringCase.h"

#include <gtest/gtest.h>

#include <string>

namespace string_case_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

TEST(StringCase, ConversionTouchesOnlyAsciiLetters) {
    // The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range test that is
    // off by one would change one of them. The last four bytes lie above ASCII.
    const char mixed[] = "aZ09_@[`{\x80\xC3\xA9\xFF";
    String lower(mixed, sizeof(mixed) - 1);
    String upper = lower;
    EXPECT_EQ(Text(lower.ToLower()), std::string("az09_@[`{\x80\xC3\xA9\xFF"));
    EXPECT_EQ(Text(upper.ToUpper()), std::string("AZ09_@[`{\x80\xC3\xA9\xFF"));
}

TEST(StringCase, ComparisonTable) {
    struct Case {
        const char* text;
        const char* other;
        // The last row holds two UTF-8 letters that differ only in case; they count as different
        // because their second bytes are not ASCII.
        bool equalNoCase, startsWith, endsWith, startsWithNoCase, endsWithNoCase, contains, containsNoCase;
    };
    const Case cases[] = {
        // text      other    eqNC   starts endsW  startNC endsNC contains containsNC
        {"abc", "abc", true, true, true, true, true, true, true},
        {"abc", "ABC", true, false, false, true, true, false, true},
        {"abc", "", false, true, true, true, true, true, true},
        // The empty String ends with nothing, but starts with and contains the empty text.
        {"", "", true, true, false, true, true, true, true},
        {"", "a", false, false, false, false, false, false, false},
        {"ab", "abc", false, false, false, false, false, false, false},
        {"Hello World", "hello", false, false, false, true, false, false, true},
        {"Hello World", "WORLD", false, false, false, false, true, false, true},
        {"Hello World", "o W", false, false, false, false, false, true, true},
        {"abab", "ab", false, true, true, true, true, true, true},
        {"\xC3\xA9", "\xC3\x89", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const String text(c.text);
        const String other(c.other);
        // Names the pair in each failure message, since the checks below do not print it.
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        EXPECT_EQ(text.IsEqualNoCase(other), c.equalNoCase);
        EXPECT_EQ(StringIsEqualNoCase(text, other), c.equalNoCase);
        EXPECT_EQ(text.StartsWith(other), c.startsWith);
        EXPECT_EQ(text.EndsWith(other), c.endsWith);
        EXPECT_EQ(text.StartsWithNoCase(other), c.startsWithNoCase);
        EXPECT_EQ(text.EndsWithNoCase(other), c.endsWithNoCase);
        EXPECT_EQ(text.Contains(other), c.contains);
        EXPECT_EQ(text.ContainsNoCase(other), c.containsNoCase);
        EXPECT_EQ(StringContainsNoCase(text, other), c.containsNoCase);
    }
}

// Zero bytes inside a String take part in the comparisons that work on lengths.
TEST(StringCase, EmbeddedZeroBytes) {
    // The length is given because a plain C string would end at the zero byte.
    const String text("a\0B", 3);
    EXPECT_TRUE(text.IsEqualNoCase(String("A\0b", 3)));
    // Differs only after the zero byte, so a comparison that stopped there would wrongly report
    // equality.
    EXPECT_FALSE(text.IsEqualNoCase(String("A\0c", 3)));
    EXPECT_TRUE(text.EndsWithNoCase(String("\0b", 2)));
    EXPECT_TRUE(text.ContainsNoCase(String("\0b", 2)));
}

} // namespace string_case_test
