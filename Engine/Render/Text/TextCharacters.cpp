/*
 * Decodes and encodes UTF-8 one character at a time and decides from two neighbouring characters
 * whether a line may break between them. TextNextCharacter wraps the strict decoder so that a walk
 * over damaged text goes on, and TextIsBreakAllowed tests white space and the one-byte rule before
 * it consults the two sorted tables. Nothing here keeps state between calls.
 */
#include "Render/Text/TextCharacters.h"

#include <algorithm>
#include <iterator>

namespace {

// Characters that may not begin a line, in ascending order.
constexpr uint32_t kNoLineStart[] = {
    '!',    ')',    ',',    '.',    ':',    ';',    '?',    ']',    0x00BB, 0x2010, 0x2013, 0x2014, 0x2015,
    0x2019, 0x201D, 0x2025, 0x2026, 0x203C, 0x2047, 0x2048, 0x2049, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B,
    0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x3033, 0x3034, 0x3035, 0x303B, 0x3041,
    0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x30A0, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC,
    0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF1A, 0xFF1F, 0xFF5D, 0xFF60};

// Characters that may not end a line, in ascending order.
constexpr uint32_t kNoLineEnd[] = {'(',    '[',    0x00AB, 0x2014, 0x2015, 0x2018, 0x201C, 0x2025,
                                   0x2026, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016,
                                   0x3018, 0x301D, 0x3033, 0x3034, 0x3035, 0xFF08, 0xFF5B, 0xFF5F};

template <size_t N>
bool Contains(const uint32_t (&set)[N], uint32_t code) {
    // Binary search, so a new table entry must go in at its sorted place, or lookups can miss it
    // and others.
    return std::binary_search(std::begin(set), std::end(set), code);
}

} // namespace

TextUtf8Result TextUtf8Next(const uint8_t*& position, const uint8_t* end, uint32_t& code) {
    if (position >= end) {
        return eTextUtf8_Truncated;
    }
    const uint8_t lead = *position;
    int32_t length = 0;
    uint32_t value = 0;
    // The smallest code that needs this many bytes: C0 80 decodes to 0, which is below 0x80, and
    // is refused as overlong.
    uint32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        ++position;
        return eTextUtf8_Ok;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return eTextUtf8_InvalidLead;
    }
    // Tested before any continuation byte is read, so a short sequence is reported as truncated
    // even if its next byte is also wrong.
    if (end - position < length) {
        return eTextUtf8_Truncated;
    }
    for (int32_t i = 1; i < length; ++i) {
        const uint8_t next = position[i];
        if ((next & 0xC0) != 0x80) {
            return eTextUtf8_InvalidContinuation;
        }
        // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least) {
        return eTextUtf8_Overlong;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return eTextUtf8_OutOfRange;
    }
    code = value;
    position += length;
    return eTextUtf8_Ok;
}

uint32_t TextNextCharacter(const uint8_t*& position, const uint8_t* end, bool unicode) {
    if (position >= end) {
        return 0;
    }
    uint32_t code = 0;
    if (!unicode || TextUtf8Next(position, end, code) != eTextUtf8_Ok) {
        // One byte is skipped, not the length the lead announced, so a good character right behind
        // a damaged lead survives: E2 41 gives 0 and then 'A'.
        code = unicode ? 0 : *position;
        ++position;
    }
    return code;
}

bool TextIsLineSpace(uint32_t code) {
    return code == 9 || code == 10 || code == 13 || code == 32;
}

bool TextIsBreakAllowed(uint32_t a, uint32_t b) {
    if (TextIsLineSpace(b)) {
        return true;
    }
    // Comes before the tables, so their entries up to 255 count only beside a wider character: '('
    // then 'a' is refused here, '(' then 0x3042 by the line-end table.
    if (a <= 255 && b <= 255) {
        return false;
    }
    // The range holds small katakana that the table lacks, so TextMayNotBeginLine alone does not
    // report them.
    if (TextMayNotBeginLine(b) || (b >= 0x31F0 && b <= 0x31FF)) {
        return false;
    }
    return !TextMayNotEndLine(a);
}

bool TextMayNotBeginLine(uint32_t code) {
    return Contains(kNoLineStart, code);
}

bool TextMayNotEndLine(uint32_t code) {
    return Contains(kNoLineEnd, code);
}

void TextAppendUtf8(String& out, uint32_t code) {
    char bytes[4];
    uint64_t count = 0;
    if (code < 0x80) {
        bytes[count++] = static_cast<char>(code);
    } else if (code < 0x800) {
        bytes[count++] = static_cast<char>(0xC0 | (code >> 6));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // The decoder's steps reversed: 0x20AC gives E2, 82 and AC.
        bytes[count++] = static_cast<char>(0xE0 | (code >> 12));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes[count++] = static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    out.Append(bytes, count);
}
