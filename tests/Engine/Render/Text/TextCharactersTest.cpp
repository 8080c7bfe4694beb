/*
 * Feeds hand-picked byte sequences to the UTF-8 step, to the character walk built for drawing, and
 * to the line break rule, and compares what comes back with tables. The strict step must name why
 * a sequence fails, while the walk must turn the same damage into character 0 and carry on. Both
 * advance a caller's pointer, so the tests check how far it moved as well as what was read.
 */
#include "Render/Text/TextCharacters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text_characters_test {

TEST(TextCharactersTest, Utf8SequencesAndTheirResults) {
    struct Case {
        std::vector<uint8_t> mBytes;
        TextUtf8Result mResult;
        uint32_t mCode;   // on success
        size_t mConsumed; // on success
    };
    // The failing rows sit right at the limits: E0 9F BF would be 0x7FF and F0 8F BF BF 0xFFFF,
    // both fitting a shorter form. ED A0 80 and ED BF BF are the ends of the surrogates, 0xD800
    // and 0xDFFF, and F4 90 80 80 is 0x110000, one past the last code point.
    const Case cases[] = {
        {{'A'}, eTextUtf8_Ok, 'A', 1},
        {{0xC3, 0xA9}, eTextUtf8_Ok, 0xE9, 2},
        {{0xE2, 0x82, 0xAC}, eTextUtf8_Ok, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, eTextUtf8_Ok, 0x1F600, 4},
        {{0xF4, 0x8F, 0xBF, 0xBF}, eTextUtf8_Ok, 0x10FFFF, 4},
        {{}, eTextUtf8_Truncated, 0, 0},
        {{0xC3}, eTextUtf8_Truncated, 0, 0},
        {{0xE2, 0x82}, eTextUtf8_Truncated, 0, 0},
        {{0x80}, eTextUtf8_InvalidLead, 0, 0},
        {{0xF8, 0x80, 0x80, 0x80, 0x80}, eTextUtf8_InvalidLead, 0, 0},
        {{0xFF}, eTextUtf8_InvalidLead, 0, 0},
        {{0xC3, 0x41}, eTextUtf8_InvalidContinuation, 0, 0},
        {{0xE2, 0x82, 0xC0}, eTextUtf8_InvalidContinuation, 0, 0},
        {{0xC0, 0x80}, eTextUtf8_Overlong, 0, 0},
        {{0xE0, 0x9F, 0xBF}, eTextUtf8_Overlong, 0, 0},
        {{0xF0, 0x8F, 0xBF, 0xBF}, eTextUtf8_Overlong, 0, 0},
        {{0xED, 0xA0, 0x80}, eTextUtf8_OutOfRange, 0, 0},
        {{0xED, 0xBF, 0xBF}, eTextUtf8_OutOfRange, 0, 0},
        {{0xF4, 0x90, 0x80, 0x80}, eTextUtf8_OutOfRange, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* start = c.mBytes.data();
        const uint8_t* position = start;
        // A marker no row decodes to: a failed step must leave the output as it was, and the
        // position too.
        uint32_t code = 0xDEADu;
        EXPECT_EQ(c.mResult, TextUtf8Next(position, start + c.mBytes.size(), code)) << c.mBytes.size();
        EXPECT_EQ(c.mResult == eTextUtf8_Ok ? c.mCode : 0xDEADu, code);
        EXPECT_EQ(c.mConsumed, static_cast<size_t>(position - start));
    }
}

TEST(TextCharactersTest, UndecodableBytesAreCharacterZeroAndOneByte) {
    const auto walk = [](const std::vector<uint8_t>& bytes, bool unicode) {
        std::vector<uint32_t> codes;
        const uint8_t* position = bytes.data();
        // Ends only because a call consumes at least one byte even when nothing decodes.
        while (position < bytes.data() + bytes.size()) {
            codes.push_back(TextNextCharacter(position, bytes.data() + bytes.size(), unicode));
        }
        return codes;
    };
    EXPECT_EQ((std::vector<uint32_t>{'a', 0}), walk({'a', 0xC3}, true));
    // C0 fails as overlong and uses up one byte, then 80 fails alone as a lead, hence two zeros.
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), walk({0xC0, 0x80}, true));
    EXPECT_EQ((std::vector<uint32_t>{0xE9, 'b'}), walk({0xC3, 0xA9, 'b'}, true));
    // A font without Unicode reads every byte as its own character.
    EXPECT_EQ((std::vector<uint32_t>{0xC3, 0xA9}), walk({0xC3, 0xA9}, false));
}

TEST(TextCharactersTest, BreakOpportunities) {
    struct Case {
        uint32_t mA, mB;
        bool mAllowed;
    };
    // A space after an opening bracket still allows a break, but an ideograph there does not.
    // 0x3002, 0x31F5 and 0xFF60 may not start a line, and 0x300C, 0x2014 and 0xFF5F may not end
    // one before an ideograph.
    const Case cases[] = {
        {'a', ' ', true},        {'a', '\t', true},       {'a', '\n', true},       {'(', ' ', true},
        {'a', 'b', false},       {'a', ',', false},       {0xE9, 0xE0, false},     {0x65E5, 0x672C, true},
        {'a', 0x65E5, true},     {0x65E5, 'a', true},     {0x65E5, 0x3002, false}, {0x65E5, ',', false},
        {0x65E5, 0x31F5, false}, {0x65E5, 0xFF60, false}, {'(', 0x65E5, false},    {0x300C, 0x65E5, false},
        {0x2014, 0x65E5, false}, {0x3002, 0x65E5, true},  {0xFF5F, 0x65E5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mAllowed, TextIsBreakAllowed(c.mA, c.mB)) << std::hex << c.mA << " " << c.mB;
    }
}

} // namespace text_characters_test
