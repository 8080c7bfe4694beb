/*
 * Checks the conversion of byte strings to zero-terminated UTF-16 and back, and where WideText
 * keeps the result. The count includes the terminator, so expected values are one unit longer than
 * the visible text, while count 0 goes with a null pointer and means no text at all. Texts up to
 * the built-in room stay inside the object and longer ones go to the engine heap, which the tests
 * observe through the bytes in use. A WideText can be filled again and again, and a new
 * conversion, a failed one included, replaces the old content.
 */
#include "Core/Text/WideText.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <string>

template <>
struct InvariantTestAccess<WideText> {
    // Gives a writable reference to the count so that a test can break the invariant on purpose.
    // Whoever writes through it puts the true count back before the object goes on being used.
    static int32_t& Count(WideText& wide) { return wide.mCount; }
};

namespace wide_text_test {

std::string Text(const String& s) {
    // Copies by length, so a stray zero byte inside the result would show in a comparison instead
    // of cutting it short.
    return std::string(s.c_str(), s.length());
}

// Validates first, then returns the units with the terminator. The zero count is handled apart
// because the text pointer is null then and must not reach the string constructor.
std::u16string Units(const WideText& wide) {
    wide.Validate();
    return wide.GetCount() > 0 ? std::u16string(wide.GetText(), static_cast<size_t>(wide.GetCount()))
                               : std::u16string();
}

TEST(WideTextTest, ConvertsUtf8WithTheTerminator) {
    WideText wide;
    EXPECT_EQ(wide.GetCount(), 0);
    EXPECT_EQ(wide.GetText(), nullptr);

    WideTextFromString(wide, String("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), kCodePageUtf8);
    // Units: 1 for "a", 1 for U+00E9, 1 for U+20AC, 2 for the surrogate pair and 1 terminator make
    // 6. The explicit length takes in the zero that ends the literal.
    EXPECT_EQ(Units(wide), std::u16string(u"a\u00E9\u20AC\U0001F600", 6));
    EXPECT_TRUE(wide.UsesBuiltInBuffer());

    // The empty text is its terminator alone.
    WideTextFromString(wide, String(), kCodePageUtf8);
    EXPECT_EQ(wide.GetCount(), 1);
    ASSERT_NE(wide.GetText(), nullptr);
    EXPECT_EQ(wide.GetText()[0], 0);

    // Only the text up to the first zero byte is converted.
    WideTextFromString(wide, String("ab\0cd", 5), kCodePageUtf8);
    EXPECT_EQ(Units(wide), std::u16string(u"ab", 3));

    // Ill-formed bytes are replaced, not rejected.
    WideTextFromString(wide, String("x\xFF\xC0\x80y"), kCodePageUtf8);
    // 0xFF, 0xC0 and 0x80 each become their own U+FFFD, so 1 + 3 + 1 units and the terminator give
    // 6.
    EXPECT_EQ(Units(wide), std::u16string(u"x\uFFFD\uFFFD\uFFFDy", 6));
}

TEST(WideTextTest, BuiltInBufferHoldsUpTo260Units) {
    std::string euros;
    for (int i = 0; i < 259; ++i) {
        euros += "\xE2\x82\xAC";
    }
    // Pairs of rows sit on both sides of the limit: 259 one-unit characters and the terminator
    // fill the 260 units exactly, one more character needs 261 and moves the text to the heap.
    const struct {
        std::string text;
        int32_t count;
        bool builtIn;
    } cases[] = {
        {std::string(259, 'a'), 260, true},
        {std::string(260, 'a'), 261, false},
        // A surrogate pair takes two units: 257 + 2 + terminator.
        {std::string(257, 'a') + "\xF0\x9F\x98\x80", 260, true},
        {std::string(258, 'a') + "\xF0\x9F\x98\x80", 261, false},
        // Three bytes, one unit: 259 characters fit even though the text has 777 bytes.
        {euros, 260, true},
    };
    for (const auto& c : cases) {
        WideText wide;
        const String text(c.text.c_str());
        // Read after the source string exists, so that its own storage cannot count towards the
        // difference.
        const int64_t before = EngineHeap::GetBytesInUse();
        WideTextFromString(wide, text, kCodePageUtf8);
        EXPECT_EQ(wide.GetCount(), c.count);
        EXPECT_EQ(wide.UsesBuiltInBuffer(), c.builtIn);
        EXPECT_EQ(wide.GetText()[c.count - 1], 0);
        wide.Validate();
        if (!c.builtIn) {
            // A lower bound, since the heap may hand out more than was asked for: 261 units need
            // at least 522 bytes.
            EXPECT_GE(EngineHeap::GetBytesInUse() - before, c.count * 2);
        }
        wide.Free();
        EXPECT_EQ(wide.GetCount(), 0);
        EXPECT_EQ(wide.GetText(), nullptr);
        // A second Free on an already empty text must change nothing, and the empty state must
        // still pass Validate.
        wide.Free();
        wide.Validate();
    }
}

// A count above the built-in room while the text still lies in the built-in buffer.
TEST(WideTextTest, ValidateFindsALongCountInTheBuiltInBuffer) {
    WideText wide;
    WideTextFromString(wide, String("abc"), kCodePageUtf8);
    int32_t& count = InvariantTestAccess<WideText>::Count(wide);
    count = WideText::kBuiltInUnits + 1;
    EXPECT_CHECK_FAILS(wide.Validate(), "a longer one on the heap");
    // "abc" and its terminator: the true count is back before the destructor runs.
    count = 4;
}

TEST(WideTextTest, ReuseFreesTheHeapBuffer) {
    WideText wide;
    const String longText(std::string(1000, 'x').c_str());
    const String shortText("short");
    const int64_t before = EngineHeap::GetBytesInUse();
    WideTextFromString(wide, longText, kCodePageUtf8);
    // Kept in a variable and checked later, so that just the two conversions lie between the two
    // heap readings.
    const bool builtInAfterLong = wide.UsesBuiltInBuffer();
    WideTextFromString(wide, shortText, kCodePageUtf8);
    const int64_t after = EngineHeap::GetBytesInUse();
    EXPECT_FALSE(builtInAfterLong);
    EXPECT_TRUE(wide.UsesBuiltInBuffer());
    // Equal readings show that the move back to the built-in buffer released the heap buffer of
    // the long text.
    EXPECT_EQ(after, before);
    WideTextFromString(wide, longText, kCodePageUtf8);
    // The destructor gives the last heap buffer back (AddressSanitizer reports a leak).
}

TEST(WideTextTest, UnknownCodePageFails) {
    WideText wide;
    WideTextFromString(wide, String("abc"), kCodePageUtf8);
    // Starts from a filled text, so the failure has to clear "abc" as well and not merely leave it
    // standing.
    WideTextFromString(wide, String("abc"), 1252);
    EXPECT_EQ(wide.GetCount(), 0);
    EXPECT_EQ(wide.GetText(), nullptr);
    // The system code page is UTF-8 on this platform.
    WideTextFromString(wide, String("\xC3\xA9"), kCodePageSystem);
    EXPECT_EQ(Units(wide), std::u16string(u"\u00E9", 2));
}

TEST(WideTextTest, StringFromWide) {
    const struct {
        const char* name;
        std::u16string wide;
        std::string expected;
    } cases[] = {
        {"ascii", u"path/file.txt", "path/file.txt"},
        {"empty", u"", ""},
        {"bmp and pair", u"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone high", std::u16string{u'a', 0xD800, u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low", std::u16string{0xDFFF}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        for (bool system : {false, true}) {
            // Starts with old content in each round, so a conversion that appends or leaves the
            // output alone is noticed, above all for the empty text. Both flag values expect the
            // same bytes because the system code page is UTF-8 here.
            String output("old");
            StringFromWide(output, c.wide.c_str(), system);
            EXPECT_EQ(Text(output), c.expected) << c.name;
        }
    }
    String output("old");
    StringFromWide(output, nullptr, false);
    EXPECT_TRUE(output.empty());
}

TEST(WideTextTest, LongTextsRoundTrip) {
    // Longer than any thread scratch area a test thread has: the temporary buffer comes
    // from the heap.
    std::string text;
    // Mixes characters of 4, 2 and 1 bytes, which take 2, 1 and 1 units: 233335 bytes become
    // 133334 units and the terminator.
    for (int i = 0; i < 100000; ++i) {
        text += i % 3 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 1 ? "\xC3\xA9" : "z";
    }
    WideText wide;
    WideTextFromString(wide, String(text.c_str()), kCodePageUtf8);
    ASSERT_GT(wide.GetCount(), 0);
    String back;
    StringFromWide(back, wide.GetText(), false);
    EXPECT_EQ(Text(back), text);
}

TEST(WideTextTest, StringFromSystemText) {
    String output("old");
    StringFromSystemText(output, "caf\xC3\xA9");
    EXPECT_EQ(Text(output), "caf\xC3\xA9");
    StringFromSystemText(output, "bad\xFF");
    // The ill-formed byte comes back as the three bytes of U+FFFD, so the text is converted and
    // not just copied.
    EXPECT_EQ(Text(output), "bad\xEF\xBF\xBD");
    StringFromSystemText(output, "");
    EXPECT_TRUE(output.empty());
    // Filled again because the output is already empty here, and the null case would otherwise
    // prove nothing.
    output = "old";
    StringFromSystemText(output, nullptr);
    EXPECT_TRUE(output.empty());
}

} // namespace wide_text_test
