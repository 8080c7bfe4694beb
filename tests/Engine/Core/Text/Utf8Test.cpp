/*
 * Checks the strict conversions between UTF-8 and UTF-16 and the lenient stepper that walks UTF-8
 * text. Well-formed input is produced by small encoders in the test itself, so the expected values
 * do not depend on the code under test. Ill-formed input comes from tables of raw bytes or units,
 * where the strict side substitutes U+FFFD and the lenient side mostly follows the lead byte. The
 * conversions return the length they need whatever the capacity, and the helpers rely on this by
 * measuring first and writing second.
 */
#include "Core/Text/Utf8.h"

#include "Core/Text/TextStepping.h"

#include "Core/Text/Utf8FuzzCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test's own encoders, written straight from the bit layouts.
std::string EncodeUtf8(uint32_t c) {
    // Expects a code point that is not a surrogate and is at most 0x10FFFF; nothing here checks
    // that.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte holds the top five bits and the next byte the low six: 0xE9 gives 0xC3,
        // 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Four, six and six bits: 0x20AC gives 0xE2, 0x82, 0xAC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bits and then three groups of six: 0x1F600 gives 0xF0, 0x9F, 0x98, 0x80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::u16string EncodeUtf16(uint32_t c) {
    if (c < 0x10000) {
        return std::u16string(1, static_cast<char16_t>(c));
    }
    // The subtraction leaves 20 bits, ten for each surrogate. For 0x1F600 that is 0xF600, whose
    // halves 0x3D and 0x200 give 0xD83D, 0xDE00.
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

std::u16string ToUtf16(const std::string& text) {
    // The null output with capacity 0 only measures; the second call must then report the same
    // count for a buffer of exactly that size.
    const uint64_t units = Utf8ToUtf16(text.data(), text.size(), nullptr, 0);
    std::u16string out(units, u'\0');
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out.data(), out.size()), units);
    return out;
}

std::string ToUtf8(const std::u16string& text) {
    // Measures and then fills, like ToUtf16 in the other direction.
    const uint64_t bytes = Utf16ToUtf8(text.data(), text.size(), nullptr, 0);
    std::string out(bytes, '\0');
    EXPECT_EQ(Utf16ToUtf8(text.data(), text.size(), out.data(), out.size()), bytes);
    return out;
}

// Takes numbers instead of a string literal, so zero bytes are kept and a hex escape cannot
// swallow a letter that follows it.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

TEST(Utf8Test, EveryCodePointRoundTrips) {
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no well-formed encoding in UTF-8 and cannot stand alone in UTF-16, so
        // they cannot make the round trip.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::string utf8 = EncodeUtf8(c);
        const std::u16string utf16 = EncodeUtf16(c);

        // Two units and four bytes are the longest forms of one code point. The lengths are
        // asserted before the contents are compared, so a wrong count ends the test at the first
        // bad code point.
        char16_t units[2] = {};
        ASSERT_EQ(Utf8ToUtf16(utf8.data(), utf8.size(), units, 2), utf16.size()) << std::hex << c;
        ASSERT_EQ(std::u16string(units, utf16.size()), utf16) << std::hex << c;

        char bytes[4] = {};
        ASSERT_EQ(Utf16ToUtf8(utf16.data(), utf16.size(), bytes, 4), utf8.size()) << std::hex << c;
        ASSERT_EQ(std::string(bytes, utf8.size()), utf8) << std::hex << c;

        // The lenient stepper agrees with the strict conversion on well-formed text, both
        // forward and backward.
        const char* cursor = utf8.c_str();
        ASSERT_EQ(UTF8DecodeNext(cursor), c) << std::hex << c;
        ASSERT_EQ(cursor, utf8.c_str() + utf8.size());
        // Steps back from where the forward step ended. For code point 0 the value alone would
        // prove little, since TextPrevChar also returns 0 when it cannot move; the cursor check
        // after it tells the two apart.
        ASSERT_EQ(TextPrevChar(cursor, utf8.c_str(), true), c) << std::hex << c;
        ASSERT_EQ(cursor, utf8.c_str());
    }
}

TEST(Utf8Test, AllCodePointsInOneTextRoundTrip) {
    std::string utf8;
    std::u16string utf16;
    // Above 0x800 the step of 7 keeps the text short. As 7 is odd, the low six bits still run
    // through all their values. The skip of surrogates also goes through this increment, so the
    // loop moves on.
    for (uint32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 7)) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        utf8 += EncodeUtf8(c);
        utf16 += EncodeUtf16(c);
    }
    // With the characters side by side, a conversion that consumed one byte or unit too many would
    // spoil its neighbour.
    EXPECT_EQ(ToUtf16(utf8), utf16);
    EXPECT_EQ(ToUtf8(utf16), utf8);
}

// Ill-formed UTF-8: one U+FFFD per maximal ill-formed subpart, and the byte that breaks a
// sequence starts the next character.
TEST(Utf8Test, IllFormedUtf8IsReplacedPerMaximalSubpart) {
    constexpr char16_t R = 0xFFFD;
    // A subpart is the longest start of a sequence that could still become valid. 0xE2, 0x82 is
    // such a start, so cut short it gives one replacement. 0xE0 needs 0xA0 to 0xBF next, so in
    // 0xE0, 0x80, 0x80 the lead fails alone and both continuations fail after it: three
    // replacements.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"overlong NUL, 2 bytes", Bytes({0xC0, 0x80}), {R, R}},
        {"overlong slash, 2 bytes", Bytes({0xC1, 0xAF}), {R, R}},
        {"overlong, 3 bytes", Bytes({0xE0, 0x80, 0x80}), {R, R, R}},
        {"overlong U+07FF, 3 bytes", Bytes({0xE0, 0x9F, 0xBF}), {R, R, R}},
        {"overlong, 4 bytes", Bytes({0xF0, 0x80, 0x80, 0x80}), {R, R, R, R}},
        {"overlong U+FFFF, 4 bytes", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), {R, R, R, R}},
        {"smallest 3-byte form", Bytes({0xE0, 0xA0, 0x80}), {0x0800}},
        {"smallest 4-byte form", Bytes({0xF0, 0x90, 0x80, 0x80}), {0xD800, 0xDC00}},
        {"high surrogate encoded", Bytes({0xED, 0xA0, 0x80}), {R, R, R}},
        {"low surrogate encoded", Bytes({0xED, 0xBF, 0xBF}), {R, R, R}},
        {"surrogate pair encoded (CESU)", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), {R, R, R, R, R, R}},
        {"last before surrogates", Bytes({0xED, 0x9F, 0xBF}), {0xD7FF}},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), {R, R, R, R}},
        {"U+10FFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0xDBFF, 0xDFFF}},
        {"lead F5", Bytes({0xF5, 0x80, 0x80, 0x80}), {R, R, R, R}},
        {"5-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {R, R, R, R, R}},
        {"bytes FE FF", Bytes({0xFE, 0xFF}), {R, R}},
        {"lone continuation", Bytes({0x80}), {R}},
        {"continuations between letters", Bytes({'a', 0xBF, 0x80, 'b'}), {u'a', R, R, u'b'}},
        {"2-byte cut short at the end", Bytes({'a', 0xC3}), {u'a', R}},
        {"3-byte cut short at the end", Bytes({0xE2, 0x82}), {R}},
        {"4-byte cut short at the end", Bytes({0xF0, 0x9F, 0x98}), {R}},
        {"lead alone at the end", Bytes({0xF0}), {R}},
        {"sequence broken by ASCII", Bytes({0xE2, 0x82, 'A'}), {R, u'A'}},
        {"sequence broken by a lead", Bytes({0xE2, 0xC3, 0xA9}), {R, 0x00E9}},
        {"zero byte inside", Bytes({0xC3, 0x00, 0xA9}), {R, 0, R}},
        {"noncharacters pass", Bytes({0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}), {0xFFFE, 0xFFFF}},
        {"replacement char itself", Bytes({0xEF, 0xBF, 0xBD}), {R}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf16(c.bytes), c.expected) << c.name;
        // The reference decoder has to meet the same handwritten results, so agreement between the
        // two decoders is not the only evidence.
        EXPECT_EQ(ReferenceUtf8ToUtf16(c.bytes.data(), c.bytes.size()), c.expected)
            << c.name << " (reference)";
    }
}

TEST(Utf8Test, UnpairedSurrogatesBecomeReplacementBytes) {
    const std::string R = Bytes({0xEF, 0xBF, 0xBD});
    // A high surrogate is replaced without consuming the unit after it. In 0xD83D, 0xD83D, 0xDE00
    // the first unit becomes U+FFFD and the second still pairs with the third, giving 0xF0, 0x9F,
    // 0x98, 0x80.
    const struct {
        const char* name;
        std::u16string units;
        std::string expected;
    } cases[] = {
        {"lone high", {0xD800}, R},
        {"lone low", {0xDC00}, R},
        {"high then letter", {0xD83D, u'x'}, R + "x"},
        {"low then high", {0xDC00, 0xD800}, R + R},
        {"two highs then low", {0xD83D, 0xD83D, 0xDE00}, R + Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"high at the end", {u'a', 0xDBFF}, "a" + R},
        {"zero unit", {u'a', 0, u'b'}, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.units), c.expected) << c.name;
    }
}

TEST(Utf8Test, OutputIsNeverWrittenBeyondCapacity) {
    // One, three and four bytes make 8 bytes of UTF-8; one, one and two units make 4 units of
    // UTF-16. These are the lengths expected below for any capacity.
    const std::string text = "a" + EncodeUtf8(0x20AC) + EncodeUtf8(0x1F600);
    char16_t units[8];
    // Capacities run from nothing to one more than needed. At 3 the limit falls between the two
    // halves of the surrogate pair.
    for (uint64_t capacity = 0; capacity <= 5; ++capacity) {
        std::fill(std::begin(units), std::end(units), u'#');
        EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), units, capacity), 4u);
        // The fill character must survive from the capacity onward; what was written before it is
        // not checked here.
        for (uint64_t i = capacity; i < 8; ++i) {
            EXPECT_EQ(units[i], u'#') << capacity;
        }
    }
    const std::u16string wide = u"a\u20AC\U0001F600";
    char bytes[12];
    // Here the limit also falls inside multi-byte sequences, for example at 2 and at 6.
    for (uint64_t capacity = 0; capacity <= 9; ++capacity) {
        std::fill(std::begin(bytes), std::end(bytes), '#');
        EXPECT_EQ(Utf16ToUtf8(wide.data(), wide.size(), bytes, capacity), 8u);
        for (uint64_t i = capacity; i < 12; ++i) {
            EXPECT_EQ(bytes[i], '#') << capacity;
        }
    }
    // Null pointers are accepted when both lengths are zero.
    EXPECT_EQ(Utf8ToUtf16(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(Utf16ToUtf8(nullptr, 0, nullptr, 0), 0u);
}

// The lenient stepper: the lead byte alone gives the length, continuation bytes are not
// checked, and bytes that lead nothing are characters of their own.
TEST(Utf8Test, LenientDecoderFollowsTheLeadByte) {
    // Payload bits are taken without looking at the marker bits: in 0xE2, 0x41, 0x42 the low six
    // bits of the last two bytes are 1 and 2. Only a terminator inside the sequence gives the
    // replacement character, and the cursor then stops on that terminator. The overlong 0xC0, 0x80
    // decodes to 0 yet advances by 2, so a value of 0 does not by itself mean the end of the text.
    const struct {
        std::string bytes;
        uint32_t value;
        int advance;
    } cases[] = {
        {Bytes({0x41}), 0x41, 1},
        {Bytes({0xE2, 0x82, 0xAC}), 0x20AC, 3},
        {Bytes({0x80}), 0x80, 1},
        {Bytes({0xBF, 0x41}), 0xBF, 1},
        {Bytes({0xF8, 0x88}), 0xF8, 1},
        {Bytes({0xFF}), 0xFF, 1},
        {Bytes({0xC0, 0x80}), 0x00, 2},                              // overlong, accepted as is
        {Bytes({0xED, 0xA0, 0x80}), 0xD800, 3},                      // a surrogate, accepted as is
        {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), 0x1FFFFF, 4},              // 21 bits
        {Bytes({0xE2, 0x41, 0x42}), (2u << 12) | (1u << 6) | 2u, 3}, // not validated
        {Bytes({0xE2, 0x82}), kUnicodeReplacementChar, 2},           // cut short by the terminator
        {Bytes({0xF0}), kUnicodeReplacementChar, 1},
        {Bytes({0xF0, 0x9F, 0x98}), kUnicodeReplacementChar, 3},
    };
    for (const auto& c : cases) {
        // The std::string's terminator follows the bytes.
        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(UTF8DecodeNext(cursor), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cursor - c.bytes.c_str(), c.advance) << testing::PrintToString(c.bytes);
    }
    // With an end, nothing at or after it is read.
    const std::string euro = Bytes({0xE2, 0x82, 0xAC});
    // For lengths 1 and 2 the byte at the end pointer is a fitting continuation, so reading past
    // the end would show up as a further cursor or as 0x20AC instead of the replacement character.
    for (int length = 1; length <= 3; ++length) {
        const char* cursor = euro.c_str();
        const uint32_t value = UTF8DecodeNext(cursor, euro.c_str() + length);
        EXPECT_EQ(value, length == 3 ? 0x20ACu : kUnicodeReplacementChar);
        EXPECT_EQ(cursor, euro.c_str() + length);
    }
}

} // namespace
