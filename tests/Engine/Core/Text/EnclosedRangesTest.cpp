/*
 * Checks the search for text enclosed by an opening and a closing marker, and the removal,
 * splitting and key lookup that go with it. Ranges are byte positions with both ends inclusive and
 * cover the markers. The helpers turn the arrays into standard vectors and strings, which gtest
 * can compare and print. The array tests also check how storage grows, is reused and refuses to
 * grow, while the table tests compare results only.
 */
#include "Core/Text/EnclosedRanges.h"

#include "TextTestArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Instantiating the templates explicitly compiles their whole bodies for the test arrays, whether
// or not a test below reaches every branch.
template void FindEnclosedRanges<TextTestArray<Range>>(const String&, TextTestArray<Range>&, const char*,
                                                       const char*);
template void String::FindEnclosedTexts<TextTestArray<String>>(const String&, TextTestArray<String>&,
                                                               const char*, const char*);
template void String::FindEnclosedTexts<TextTestArray<String>, TextTestArray<Range>>(const String&,
                                                                                     TextTestArray<String>&,
                                                                                     const char*, const char*,
                                                                                     TextTestArray<Range>*);
template String StringRemoveRanges<TextTestArray<Range>>(const String&, const TextTestArray<Range>&);

namespace enclosed_ranges_test {

// Copies by length and not up to the first zero byte, so a String with zero bytes inside is
// compared in full.
std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

using Spans = std::vector<std::pair<int32_t, int32_t>>;
using List = std::vector<std::string>;

// Each pair is the first and the last byte of a span, so "[a]" at the start of a text gives {0,
// 2}.
Spans RangesOf(const TextTestArray<Range>& ranges) {
    Spans spans;
    for (int32_t i = 0; i < ranges.mSize; ++i) {
        spans.emplace_back(ranges.mpStorage[i].start, ranges.mpStorage[i].end);
    }
    return spans;
}

List TextsOf(const TextTestArray<String>& texts) {
    List list;
    for (int32_t i = 0; i < texts.mSize; ++i) {
        list.push_back(Text(texts.mpStorage[i]));
    }
    return list;
}

// Passes the size along so that zero bytes reach the search. The markers go through untouched,
// which lets the table hand in null and empty ones.
Spans Find(const std::string& text, const char* open, const char* close) {
    TextTestArray<Range> ranges;
    FindEnclosedRanges(String(text.data(), text.size()), ranges, open, close);
    return RangesOf(ranges);
}

TEST(EnclosedRangesTest, FindsSpansIgnoringCase) {
    const struct {
        std::string text;
        const char* open;
        const char* close;
        // Counted from the first byte of the open marker to the last byte of the close marker: in
        // "x[ab]y[c" these are 1 and 4. The close search starts one byte after the start of the
        // open match, so "[[x" with "[[" and "[" closes at 1, while a lone "[" cannot close
        // itself. In "xyxzyx" the x at 2 ends the first span and opens the second.
        Spans spans;
    } cases[] = {
        {"x[ab]y[c", "[", "]", {{1, 4}}}, // an unclosed span is dropped
        {"[a][b]", "[", "]", {{0, 2}, {3, 5}}},
        {"[[a]]", "[", "]", {{0, 3}}}, // no nesting: the first close ends the span
        {"]a[", "[", "]", {}},
        {"x<TAG>y</tag>z", "<tag>", "</TAG>", {{1, 12}}},
        {"<Tag>a</tAg>", "<tag>", "</tag>", {{0, 11}}},
        {"{{a}}", "{{", "}}", {{0, 4}}},
        {"[[x", "[[", "[", {{0, 1}}},                   // the close marker may start inside the open one
        {"xyxzyx", "x", "yx", {{0, 2}, {2, 5}}},        // spans may overlap
        {std::string("[a\0b]", 5), "[", "]", {{0, 4}}}, // zero bytes are text
        {"[a]", "", "]", {}},                           // empty markers find nothing
        {"[a]", "[", "", {}},
        {"[a]", nullptr, "]", {}},
        {"[a]", "[", nullptr, {}},
        {"", "[", "]", {}},
        {"[", "[", "[", {}},
        {"[[", "[", "[", {{0, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(c.text, c.open, c.close), c.spans) << c.text;
    }
}

TEST(EnclosedRangesTest, RangeArrayIsClearedAndGrowsByAtLeastFour) {
    TextTestArray<Range> ranges;
    FindEnclosedRanges(String("[a][b][c][d][e]"), ranges, "[", "]");
    EXPECT_EQ(ranges.mSize, 5);
    // Five spans need two growths, to 4 and then to 8 elements.
    EXPECT_EQ(ranges.mCapacity, 8);
    EXPECT_EQ(ranges.mAdjustCalls, 2);
    FindEnclosedRanges(String("[z]"), ranges, "[", "]");
    EXPECT_EQ(RangesOf(ranges), (Spans{{0, 2}}));
    // The second search drops the old ranges but keeps the storage, so one range still sits in a
    // capacity of 8.
    EXPECT_EQ(ranges.mCapacity, 8);

    // A refused growth stops the search with what the array kept (nothing).
    TextTestArray<Range> failing;
    // The second growth is the one that makes room for the fifth range. Four ranges were found by
    // then, yet the expected size is 0, so a caller gets an empty result and not a partial one.
    failing.mFailAdjustCall = 2;
    FindEnclosedRanges(String("[a][b][c][d][e]"), failing, "[", "]");
    EXPECT_EQ(failing.mSize, 0);
}

TEST(EnclosedRangesTest, EnclosedTextsAreNotTrimmed) {
    TextTestArray<String> texts;
    TextTestArray<Range> ranges;
    // Texts and ranges run in parallel: element 1 is " b " with its blanks, and its range {3, 7}
    // includes the brackets.
    String::FindEnclosedTexts(String("[a][ b ]"), texts, "[", "]", &ranges);
    EXPECT_EQ(TextsOf(texts), (List{"a", " b "}));
    EXPECT_EQ(RangesOf(ranges), (Spans{{0, 2}, {3, 7}}));

    // Markers match in either case, and a span with nothing inside still yields an element, an
    // empty String.
    String::FindEnclosedTexts(String("<i>x</I> and <I></i>"), texts, "<i>", "</i>");
    EXPECT_EQ(TextsOf(texts), (List{"x", ""}));

    // Overlapping markers leave nothing between them.
    String::FindEnclosedTexts(String("[[x"), texts, "[[", "[");
    // The span {0, 1} is two bytes long but the markers add up to three, so the length between
    // them would be -1 and has to come out as empty.
    EXPECT_EQ(TextsOf(texts), (List{""}));

    // Without a ranges array the result is the same.
    TextTestArray<Range>* noRanges = nullptr;
    // The null goes in through a typed pointer because the compiler cannot deduce the array type
    // from a bare nullptr.
    String::FindEnclosedTexts(String("[a][ b ]"), texts, "[", "]", noRanges);
    EXPECT_EQ(TextsOf(texts), (List{"a", " b "}));
}

TEST(EnclosedRangesTest, TextArrayGrowsByAtLeastTenAndMayHoldTheText) {
    TextTestArray<String> texts;
    std::string many;
    for (int i = 0; i < 11; ++i) {
        many += "[" + std::to_string(i) + "]";
    }
    String::FindEnclosedTexts(String(many.c_str()), texts, "[", "]");
    EXPECT_EQ(texts.mSize, 11);
    // The eleventh text no longer fits the first ten places, so the capacity goes from 10 to 20.
    EXPECT_EQ(texts.mCapacity, 20);

    // The text is the first element of the array it is split into, which is cleared first.
    texts.Truncate(0);
    *texts.AppendDefault() = "[p][q]";
    // The argument is a reference into the output array, so clearing the array also ends the text
    // being searched. The right pieces come out only if the text is kept alive elsewhere before
    // that.
    String::FindEnclosedTexts(texts.mpStorage[0], texts, "[", "]");
    EXPECT_EQ(TextsOf(texts), (List{"p", "q"}));
}

TEST(EnclosedRangesTest, RemoveEnclosed) {
    const struct {
        const char* text;
        const char* open;
        const char* close;
        // What stays after the spans and their markers are cut out. An unclosed span stays as it
        // is, so "a[x]b[y" keeps "[y", and a null or empty marker leaves the whole text.
        const char* expected;
    } cases[] = {
        {"a[x]b[y]c", "[", "]", "abc"},  {"a[x]b[y", "[", "]", "ab[y"},  {"[all]", "[", "]", ""},
        {"a{X}b", "{x}", "}", "ab"}, // close found inside the open marker: {X}
        {"xyxzyx!", "x", "yx", "!"}, // overlapping spans remove their union
        {"a[[b", "[[", "[", "ab"},       {"keep", nullptr, "]", "keep"}, {"keep[x]", "[", nullptr, "keep[x]"},
        {"keep[x]", "", "]", "keep[x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(StringRemoveEnclosed(String(c.text), c.open, c.close)), c.expected) << c.text;
    }
}

TEST(EnclosedRangesTest, RemoveRanges) {
    // Each digit equals its own position, so the expected text shows directly which positions
    // survive.
    const String text("0123456789");
    const struct {
        const char* name;
        std::vector<Range> ranges;
        // Ranges are cut to the text and may come in any order. {1, 4} and {3, 6} together remove
        // 1 to 6 and leave "0789"; {8, 100} ends at 9; {-5, 1} removes 0 and 1; {4, 2} has its end
        // before its start and removes nothing.
        const char* expected;
    } cases[] = {
        {"none", {}, "0123456789"},
        {"two", {{1, 2}, {5, 7}}, "03489"},
        {"adjacent", {{0, 1}, {2, 3}}, "456789"},
        {"whole", {{0, 9}}, ""},
        {"single bytes", {{0, 0}, {9, 9}}, "12345678"},
        {"overlapping", {{1, 4}, {3, 6}}, "0789"},
        {"contained", {{1, 6}, {2, 3}}, "0789"},
        {"out of order", {{5, 6}, {1, 2}}, "01234789"},
        {"reversed", {{4, 2}}, "0123456789"},
        {"beyond the end", {{8, 100}}, "01234567"},
        {"starts beyond the end", {{20, 30}}, "0123456789"},
        {"negative start", {{-5, 1}}, "23456789"},
        {"negative", {{-5, -1}}, "0123456789"},
    };
    for (const auto& c : cases) {
        const String result =
            StringRemoveRanges(text, c.ranges.data(), static_cast<int32_t>(c.ranges.size()));
        EXPECT_EQ(Text(result), c.expected) << c.name;
    }
    // A null array leaves the text unchanged even with a count of 3.
    EXPECT_EQ(Text(StringRemoveRanges(text, nullptr, 3)), "0123456789");

    // Round trip with the found ranges, through the array form.
    TextTestArray<Range> ranges;
    const String marked("He said [softly] hi [to her].");
    FindEnclosedRanges(marked, ranges, "[", "]");
    // Only the spans go, not the blanks around them, so two blanks follow "said".
    EXPECT_EQ(Text(StringRemoveRanges(marked, ranges)), "He said  hi .");
}

TEST(EnclosedRangesTest, SplitAndJoinKeyValue) {
    const struct {
        const char* text;
        // True needs a colon with at least one byte on each side, counted before trimming: "  : "
        // passes although both parts trim to nothing. The first colon splits, so "k:v:w" has the
        // value "v:w".
        bool result;
        const char* key;
        const char* value;
    } cases[] = {
        {":v", false, "", "v"},      {"k:", false, "k", ""}, {"k : v", true, "k", "v"},
        {"k:v:w", true, "k", "v:w"}, {"  : ", true, "", ""}, // white space on both sides still counts
        {"novalue", false, "", ""},  {":", false, "", ""},   {"", false, "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with old text to show that they are overwritten even when the result
        // is false.
        String key("old");
        String value("old");
        EXPECT_EQ(StringSplitKeyValue(String(c.text), key, value), c.result) << c.text;
        EXPECT_EQ(Text(key), c.key) << c.text;
        EXPECT_EQ(Text(value), c.value) << c.text;
    }
    // The text may be one of the outputs.
    String text("key:value");
    String value;
    // Storing the key overwrites the text being split, so the value has to be taken out before
    // that.
    EXPECT_TRUE(StringSplitKeyValue(text, text, value));
    EXPECT_EQ(Text(text), "key");
    EXPECT_EQ(Text(value), "value");

    EXPECT_EQ(Text(StringJoinKeyValue(String("pitch"), String("12"))), "pitch:12");
    String key;
    // Joining and splitting undo each other here because the key holds no colon and neither part
    // has outer white space.
    EXPECT_TRUE(StringSplitKeyValue(StringJoinKeyValue(String("a"), String("b")), key, value));
    EXPECT_EQ(Text(key), "a");
    EXPECT_EQ(Text(value), "b");
}

TEST(EnclosedRangesTest, LookupKeyValue) {
    const struct {
        const char* text;
        const char* key;
        // -1 stands for no match, more than one match, or a value that is not a number. A value
        // that parses to 0 counts only if written exactly "0", which tells "0" from "abc" but also
        // refuses "00". Values beyond 32 bits are held at the limits. A second matching key makes
        // the lookup ambiguous even if its value is no number, as in "[pitch:4][pitch:abc]".
        int32_t expected;
    } cases[] = {
        {"[pitch:12][x:1]", "pitch", 12},
        {"[pitch:abc]", "pitch", -1},
        {"[pitch:0]", "pitch", 0},
        {"[pitch:1][PITCH:2]", "pitch", -1},  // ambiguous
        {"say [ Pitch : 7 ] it", "pitch", 7}, // keys match ignoring case, both trimmed
        {"[pitch:12abc]", "pitch", 12},
        {"[pitch:-3]", "pitch", -3},
        {"[pitch:00]", "pitch", -1}, // zero, but not written "0"
        {"[pitch:]", "pitch", -1},
        {"[pitch]", "pitch", -1},
        {"[x:1]", "pitch", -1},
        {"pitch:5", "pitch", -1}, // outside every span
        {"[pitch:99999999999]", "pitch", INT32_MAX},
        {"[pitch:-99999999999]", "pitch", INT32_MIN},
        {"[pitch:4][pitch:abc]", "pitch", -1},
        {"[x:1]", "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringLookupKeyValue(String(c.text), String(c.key), "[", "]"), c.expected) << c.text;
    }
    // A null marker finds no spans, so the lookup ends as if the key were absent.
    EXPECT_EQ(StringLookupKeyValue(String("[a:1]"), String("a"), nullptr, "]"), -1);
    EXPECT_EQ(StringLookupKeyValue(String("[a:1]"), String("a"), "[", nullptr), -1);
    EXPECT_EQ(StringLookupKeyValue(String("{a:1}"), String("A"), "{", "}"), 1);
}

} // namespace enclosed_ranges_test
