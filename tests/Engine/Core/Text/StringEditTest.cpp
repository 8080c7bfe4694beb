/*
 * Checks the editing functions of String. Most cases sit in one table whose rows carry the edit as
 * a callable, so a single loop applies it to a fresh String and checks both the text and its
 * terminator. Separate tests cover repeated growth, zero bytes, DropLast, which leaves its source
 * alone, and word counting.
 */
#include "Core/Text/StringEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace string_edit_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

// The callable hides the differing names and arguments of the edits, and the name is there only
// for the failure message.
struct EditCase {
    const char* name;
    std::function<void(String&)> edit;
    const char* input;
    const char* expected;
};

TEST(StringEdit, InPlaceTable) {
    // StripQualifiers cuts after the last colon or bar, whichever comes later, so "a|b:c" leaves
    // "c". SanitizeFileName replaces seven characters in its row, the blank included, but keeps
    // slashes and the bar.
    const EditCase cases[] = {
        {"Trim", [](String& s) { s.Trim(); }, " \t a b\r\n", "a b"},
        {"Trim", [](String& s) { s.Trim(); }, " \t \t", ""},
        {"Trim", [](String& s) { s.Trim(); }, "x", "x"},
        {"Trim", [](String& s) { s.Trim(); }, "\va\f", "\va\f"}, // only blank, tab, CR and LF
        {"Trim", [](String& s) { s.Trim(); }, "", ""},
        {"TrimTrailingNewlines", [](String& s) { s.TrimTrailingNewlines(); }, "a\n\r\n\n", "a"},
        {"TrimTrailingNewlines", [](String& s) { s.TrimTrailingNewlines(); }, "\na \n ", "\na \n "},
        {"RemoveSpaces", [](String& s) { s.RemoveSpaces(); }, " a b\tc ", "ab\tc"},
        {"RemoveChars", [](String& s) { s.RemoveChars("ac"); }, "abcabc", "bb"},
        {"RemoveChars", [](String& s) { s.RemoveChars(""); }, "abc", "abc"},
        {"SpacesToUnderscores", [](String& s) { s.SpacesToUnderscores(); }, " a b ", "_a_b_"},
        {"SanitizeFileName", [](String& s) { s.SanitizeFileName(); }, "a:\"<> *?b/\\|", "a_______b/\\|"},
        {"ToForwardSlashes", [](String& s) { s.ToForwardSlashes(); }, "a\\b/c\\", "a/b/c/"},
        {"ToBackslashes", [](String& s) { s.ToBackslashes(); }, "a\\b/c/", "a\\b\\c\\"},
        {"EscapeBackslashes", [](String& s) { s.EscapeBackslashes(); }, "a\\b\\\\", "a\\\\b\\\\\\\\"},
        {"EscapeQuotes", [](String& s) { s.EscapeQuotes(); }, "say \"hi\"", "say \\\"hi\\\""},
        {"EscapeQuotes", [](String& s) { s.EscapeQuotes(); }, "none", "none"},
        {"EscapeSpacesForUrl", [](String& s) { s.EscapeSpacesForUrl(); }, " a b%", "%20a%20b%"},
        {"StripQualifiers", [](String& s) { s.StripQualifiers(); }, "ns:a:b|c|name", "name"},
        {"StripQualifiers", [](String& s) { s.StripQualifiers(); }, "a|b:c", "c"},
        {"StripQualifiers", [](String& s) { s.StripQualifiers(); }, "plain", "plain"},
        {"StripQualifiers", [](String& s) { s.StripQualifiers(); }, "ends:", ""},
    };
    for (const EditCase& c : cases) {
        String text(c.input);
        c.edit(text);
        EXPECT_EQ(Text(text), c.expected) << c.name << " of \"" << c.input << '"';
        // Text copies by length and would not notice a missing terminator after the text has
        // shrunk or grown.
        EXPECT_EQ(text.c_str()[text.length()], '\0');
    }
}

// Escaping a long text grows it once per escape without losing bytes.
TEST(StringEdit, EscapeLongText) {
    std::string source;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        source += "x\\";
        // Each pair of bytes becomes three, so 2000 bytes grow to 3000.
        expected += "x\\\\";
    }
    String text(source.c_str());
    EXPECT_EQ(Text(text.EscapeBackslashes()), expected);
}

TEST(StringEdit, RemoveCharsKeepsZeroBytesOutsideTheSet) {
    String text("a\0b\0c", 5);
    // The zero byte that ends the "b" literal is not part of the set, so both zero bytes stay.
    EXPECT_EQ(Text(text.RemoveChars("b")), std::string("a\0\0c", 4));
    // A set built with a length can hold a zero byte. It works on the four bytes left by the call
    // above.
    EXPECT_EQ(Text(text.RemoveChars(String("\0", 1))), "ac");
}

TEST(StringEdit, DropLast) {
    const String text("abcdef");
    EXPECT_EQ(Text(text.DropLast(0)), "abcdef");
    EXPECT_EQ(Text(text.DropLast(2)), "abcd");
    EXPECT_EQ(Text(text.DropLast(6)), "");
    // A count beyond the length gives an empty text; a plain subtraction would go below zero.
    EXPECT_EQ(Text(text.DropLast(100)), "");
    // The calls above return new texts, so the source still has all six letters.
    EXPECT_EQ(Text(text), "abcdef");
}

TEST(StringEdit, CountWords) {
    struct Case {
        const char* text;
        // A word is a run of bytes without white space, so punctuation does not split: "a,b. c"
        // has two. Vertical tab and form feed separate words here, although Trim keeps them.
        uint64_t words;
    };
    const Case cases[] = {
        {"", 0},        {" \t\n\v\f\r", 0}, {"one", 1},    {"  one  ", 1},
        {"one two", 2}, {"a\vb\fc\rd", 4},  {"a,b. c", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).CountWords(), c.words) << '"' << c.text << '"';
    }
}

} // namespace string_edit_test
