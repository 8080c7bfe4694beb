/*
 * Checks text replacement, whole-word replacement and the removal of bracketed spans, mostly with
 * tables of input and expected output. The expected strings fix where a search resumes after a
 * match: inserted text is passed over by the replace functions, while span removal can find a
 * marker that an earlier removal has just formed. Member functions here change the String they are
 * called on, so the tests build or assign the text again before an independent case.
 */
#include "Core/Text/StringReplace.h"

#include <gtest/gtest.h>

#include <string>

namespace string_replace_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

TEST(ReplaceAll, Table) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Matches are taken from the left without overlap, so "aaaa" with "aa" to "b" has two matches
    // and gives "bb". Case counts: in "Aa" only the second letter is replaced.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is not searched again
        {"abcabc", "bc", "", "aa"},     {"abcabc", "abc", "x", "xx"}, {"aaaa", "aa", "b", "bb"},
        {"hello", "xyz", "q", "hello"}, {"hello", "", "q", "hello"}, // an empty from replaces nothing
        {"hello", "l", "l", "hello"},   {"", "a", "b", ""},           {"Aa", "a", "b", "Ab"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        EXPECT_EQ(Text(text.ReplaceAll(c.from, c.to)), c.expected) << c.text << " " << c.from << "->" << c.to;
    }
}

TEST(ReplaceAll, FromAndToMayBeTheStringItself) {
    // The argument is the very String being rewritten, so the pattern or the replacement has to
    // keep its old value until the result is complete. In the second case "b" is replaced by the
    // old "ab", which turns "ab" into "aab".
    String text("ab");
    EXPECT_EQ(Text(text.ReplaceAll(text, "x")), "x");
    text = "ab";
    EXPECT_EQ(Text(text.ReplaceAll("b", text)), "aab");
}

TEST(ReplaceAll, ManyOccurrencesInALongText) {
    std::string source;
    std::string expected;
    // The text grows from 10000 to 20000 bytes over 5000 matches, so the result cannot fit in the
    // space of the input.
    for (int i = 0; i < 5000; ++i) {
        source += "ab";
        expected += "xyzb";
    }
    String text(source.c_str());
    EXPECT_EQ(Text(text.ReplaceAll("a", "xyz")), expected);
}

TEST(ReplaceAllNoCase, Table) {
    EXPECT_EQ(Text(StringReplaceAllNoCase("Hello HELLO hello", "hello", "bye")), "bye bye bye");
    // Three matches of one letter give six letters; the inserted "AA" also matches "a" but is not
    // replaced again.
    EXPECT_EQ(Text(StringReplaceAllNoCase("aAa", "a", "AA")), "AAAAAA");
    EXPECT_EQ(Text(StringReplaceAllNoCase("abc", "", "x")), "abc");
    // The two arguments are the UTF-8 forms of a small and a capital e with an acute accent. They
    // do not match, so the text comes back unchanged.
    EXPECT_EQ(Text(StringReplaceAllNoCase("\xC3\xA9", "\xC3\x89", "e")), "\xC3\xA9");
}

TEST(ReplaceWholeWord, Table) {
    struct Case {
        const char* text;
        const char* word;
        const char* replacement;
        const char* extra;
        const char* expected;
        bool contains;
    };
    // An underscore continues an identifier but a dot does not, which is why "foo_1" stays and
    // "foo.1" becomes "X.1". The extra bytes widen that set: with "-" the word in "foo-bar" is
    // rejected, with "" it is replaced.
    const Case cases[] = {
        {"foo foobar foo", "foo", "X", nullptr, "X foobar X", true},
        {"foo_1 foo.1 foo", "foo", "X", nullptr, "foo_1 X.1 X", true},
        // Only the end of an occurrence is tested: "xfoo" is replaced.
        {"xfoo", "foo", "X", nullptr, "xX", true},
        // The identifier bytes after a rejected occurrence are passed over, the second "foo"
        // of "foofoo" with them.
        {"foofoo foo", "foo", "X", nullptr, "foofoo X", true},
        {"foobarfoo", "foo", "X", nullptr, "foobarfoo", false},
        // A word that ends with a non-identifier byte is never rejected.
        {"a+ a+b", "a+", "X", nullptr, "X Xb", true},
        {"foo-bar foo", "foo", "X", "-", "foo-bar X", true},
        {"foo-bar foo", "foo", "X", "", "X-bar X", true},
        {"abc", "", "X", nullptr, "abc", false},
        {"", "foo", "X", nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        // A null extra has to behave like the functions without that parameter, so such rows run
        // through both forms.
        if (c.extra == nullptr) {
            EXPECT_EQ(Text(StringReplaceWholeWord(c.text, c.word, c.replacement)), c.expected);
            EXPECT_EQ(StringContainsWholeWord(c.text, c.word), c.contains);
        }
        EXPECT_EQ(Text(StringReplaceWholeWordEx(c.text, c.word, c.replacement, c.extra)), c.expected);
        EXPECT_EQ(StringContainsWholeWordEx(c.text, c.word, c.extra), c.contains);
    }
}

TEST(RemoveDelimitedSpans, Table) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        bool collapse;
        const char* expected;
    };
    // With collapse, the blanks on both sides of a removed span shrink to one, or to two after a
    // full stop: "Hello.   [x]  World" gives "Hello.  World". Where there was no blank none is
    // added, as in "Hello[x]World". In the "aabXcbYc" row the first removal leaves "abYc", which
    // is itself a span, so nothing remains.
    const Case cases[] = {
        {"Hello [x] World", "[", "]", true, "Hello World"},
        {"Hello. [x] World", "[", "]", true, "Hello.  World"},
        {"Hello [x] World", "[", "]", false, "Hello  World"},
        {"Hello   [x]  World", "[", "]", true, "Hello World"},
        {"Hello.   [x]  World", "[", "]", true, "Hello.  World"},
        {"[x] Hello", "[", "]", true, " Hello"}, // one blank stays
        {"Hello [x]", "[", "]", true, "Hello "},
        {"Hello[x]World", "[", "]", true, "HelloWorld"},
        {"a [b] c [d] e", "[", "]", true, "a c e"},
        {"a [b [c] d] e", "[", "]", true, "a d] e"}, // spans do not nest
        {"a [] b", "[", "]", true, "a b"},
        {"a [b c", "[", "]", true, "a [b c"}, // no close marker
        {"a ] b [", "[", "]", true, "a ] b ["},
        {"x <<a>> y <<b>>", "<<", ">>", true, "x y "},
        {"x <<<>>>> y", "<<", ">>", true, "x >> y"},
        // Removing "abXc" joins an "a" and a "b" into a new open marker before the gap.
        {"aabXcbYc", "ab", "c", false, ""},
        {"a [b] c", "", "]", true, "a [b] c"}, // empty markers delimit nothing
        {"a [b] c", "[", "", true, "a [b] c"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        EXPECT_EQ(Text(text.RemoveDelimitedSpans(c.open, c.close, c.collapse)), c.expected)
            << c.text << " " << c.open << c.close;
    }
}

// A marker that only forms when the span between its halves is removed is found again.
TEST(RemoveDelimitedSpans, MarkersJoinedByARemoval) {
    // The two "<" are still kept apart by "[x]", so no "<<" exists yet and the first call changes
    // nothing.
    String text("a <[x]<b>> c");
    EXPECT_EQ(Text(text.RemoveDelimitedSpans("<<", ">>", false)), "a <[x]<b>> c");
    text = "a <[x]<b>> c";
    text.RemoveDelimitedSpans("[", "]", false);
    EXPECT_EQ(Text(text), "a <<b>> c");
    EXPECT_EQ(Text(text.RemoveDelimitedSpans("<<", ">>", false)), "a  c");
    text = "a <{<x>}<b>> c";
    // Taking out "{<x>}" brings the outer "<" next to the one before "b", which gives "a <<b>> c"
    // for the next call.
    text.RemoveDelimitedSpans("{", "}", false);
    EXPECT_EQ(Text(text.RemoveDelimitedSpans("<<", ">>", false)), "a  c");
}

TEST(StripBracketed, Table) {
    // Blanks at both ends go as well as the brackets, including those that the removed "[note]"
    // and "[x]" leave behind.
    String text("  [note] Hello {b}there{/b} [x] ");
    EXPECT_EQ(Text(text.StripBracketedText()), "Hello there");
    text = " {a} x [b] ";
    EXPECT_EQ(Text(text.StripSquareBracketed()), "{a} x");
    text = " {a} x [b] ";
    EXPECT_EQ(Text(text.StripCurlyBracketed()), "x [b]");
}

} // namespace string_replace_test
