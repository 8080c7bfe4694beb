#include "Core/Text/TextStepping.h"

#include "Core/String.h"

#include <gtest/gtest.h>

#include <string>

namespace text_stepping_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

TEST(TextSteppingTest, NextCharInBothModes) {
    const char* euro = "\xE2\x82\xAC!";
    const char* cursor = euro;
    EXPECT_EQ(TextNextChar(cursor, true), 0x20ACu);
    EXPECT_EQ(cursor, euro + 3);

    const char* stray = "\x80x";
    cursor = stray;
    EXPECT_EQ(TextNextChar(cursor, true), 0x80u);
    EXPECT_EQ(cursor, stray + 1);

    // One byte per character: the bytes as 0 to 255.
    cursor = euro;
    EXPECT_EQ(TextNextChar(cursor, false), 0xE2u);
    EXPECT_EQ(cursor, euro + 1);
}

TEST(TextSteppingTest, PrevCharInBothModes) {
    const char* abcd = "abcd";
    const char* cursor = abcd + 3;
    EXPECT_EQ(TextPrevChar(cursor, abcd, false), static_cast<uint32_t>('c'));
    EXPECT_EQ(cursor, abcd + 2);

    const char* text = "\x61\xE2\x82\xAC";
    cursor = text + 4;
    EXPECT_EQ(TextPrevChar(cursor, text, true), 0x20ACu);
    EXPECT_EQ(cursor, text + 1);
    EXPECT_EQ(TextPrevChar(cursor, text, true), static_cast<uint32_t>('a'));
    EXPECT_EQ(cursor, text);

    // At the begin pointer nothing moves, in either mode.
    EXPECT_EQ(TextPrevChar(cursor, text, true), 0u);
    EXPECT_EQ(TextPrevChar(cursor, text, false), 0u);
    EXPECT_EQ(cursor, text);
}

TEST(TextSteppingTest, PrevCharStopsAtBeginAndAtTheOldCursor) {
    // A text that starts with continuation bytes: stepping back stops on the first byte,
    // which then stands for itself.
    const char* continuations = "\x82\xAC";
    const char* cursor = continuations + 2;
    EXPECT_EQ(TextPrevChar(cursor, continuations, true), 0x82u);
    EXPECT_EQ(cursor, continuations);

    // A lead whose sequence would run past the old cursor: decoding stops there.
    const char* cut = "\xE2\x82\xAC";
    cursor = cut + 2;
    EXPECT_EQ(TextPrevChar(cursor, cut, true), 0xFFFDu);
    EXPECT_EQ(cursor, cut);

    // Backward stepping groups a lead with every continuation byte after it.
    const char* longRun = "\xC3\xA9\x80\x80";
    cursor = longRun + 4;
    EXPECT_EQ(TextPrevChar(cursor, longRun, true), 0xE9u);
    EXPECT_EQ(cursor, longRun);
}

TEST(TextSteppingTest, PeekAdvanceAndCount) {
    const char* text = "a\xC3\xA9\xE2\x82\xAC"
                       "b";
    EXPECT_EQ(TextPeekChar(text + 1, true), 0xE9u);
    EXPECT_EQ(TextPeekChar(text + 1, false), 0xC3u);
    EXPECT_EQ(TextPeekNextChar(text + 1, true), 0x20ACu);
    EXPECT_EQ(TextPeekNextChar(text + 1, false), 0xA9u);
    // Nothing follows the terminator.
    EXPECT_EQ(TextPeekNextChar(text + 7, true), 0u);
    EXPECT_EQ(TextPeekNextChar(text + 7, false), 0u);

    const char* cursor = text;
    TextAdvance(cursor, 3, true);
    EXPECT_EQ(cursor, text + 6);
    cursor = text;
    TextAdvance(cursor, 3, false);
    EXPECT_EQ(cursor, text + 3);
    TextAdvance(cursor, 0, true);
    TextAdvance(cursor, -2, true);
    EXPECT_EQ(cursor, text + 3);

    EXPECT_EQ(TextCountChars(text, text + 7, true), 4);
    EXPECT_EQ(TextCountChars(text, text + 7, false), 7);
    // An end inside a character still counts that character once.
    EXPECT_EQ(TextCountChars(text, text + 5, true), 3);
    EXPECT_EQ(TextCountChars(text + 5, text, true), 0);
    EXPECT_EQ(TextCountChars(text + 5, text, false), 0);
    EXPECT_EQ(TextCountChars(text, text, true), 0);
}

TEST(TextSteppingTest, CharCountOfString) {
    const String text("a\xC3\xA9\xE2\x82\xAC\0z", 8);
    EXPECT_EQ(text.CharCount(true), 5u); // the zero byte is a character
    EXPECT_EQ(text.CharCount(false), 8u);
    EXPECT_EQ(String().CharCount(true), 0u);
    // A sequence cut short by the end of the String counts once.
    EXPECT_EQ(String("ab\xF0\x9F").CharCount(true), 3u);
}

TEST(TextSteppingTest, ReverseCharsKeepsEachCharactersBytes) {
    const struct {
        std::string text;
        std::string reversed;
    } cases[] = {
        {"a\xC3\xA9", "\xC3\xA9"
                      "a"},
        {"", ""},
        {"abc", "cba"},
        {"\xE2\x82\xAC"
         "x\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80"
         "x\xE2\x82\xAC"},
        // Malformed text keeps every byte: a lead takes the continuation bytes after it.
        {"\x80"
         "a\xBF\xC3",
         "\xC3"
         "a\xBF\x80"},
    };
    for (const auto& c : cases) {
        String output("pre:");
        String(c.text.c_str(), c.text.size()).ReverseChars(output);
        EXPECT_EQ(Text(output), "pre:" + c.reversed) << testing::PrintToString(c.text);
    }
    // Into itself: the characters are appended after the text.
    String self("ab\xC3\xA9");
    self.ReverseChars(self);
    EXPECT_EQ(Text(self), "ab\xC3\xA9\xC3\xA9"
                          "ba");
}

} // namespace text_stepping_test
