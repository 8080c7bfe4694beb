// The checks the UTF-8 fuzz target runs on every input, shared with the tests that replay
// the corpus and random inputs, so that the fuzzer and the ordinary test build judge inputs
// the same way.
//
// Each input is untrusted display text. It goes, in heap blocks of exactly its size so that
// the sanitizers see any read beyond it, through:
// - the strict conversions, compared with a reference decoder written here from the table
//   of well-formed byte sequences (one U+FFFD per maximal ill-formed subpart), and the
//   input read as UTF-16 through the other direction (unpaired surrogates become U+FFFD);
// - the lenient stepper forward and backward, bounded by an end and by a terminator;
// - the String-level forms (CharCount, ReverseChars, WideText conversions) and the
//   splitting of marked spans and words.
#pragma once

#include "Core/String.h"
#include "Core/Text/EnclosedRanges.h"
#include "Core/Text/StringTokenize.h"
#include "Core/Text/TextStepping.h"
#include "Core/Text/Utf8.h"
#include "Core/Text/WideText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Utf8FuzzDetail {

struct ByteRange {
    unsigned char low;
    unsigned char high;
};
struct SequenceRow {
    int length;
    ByteRange bytes[4];
};
// The well-formed UTF-8 byte sequences, one row per lead byte range.
inline constexpr SequenceRow kWellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

inline void AppendUtf16(std::u16string& out, uint32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

// A heap copy of exactly size bytes (at least one byte is allocated for an empty input).
struct ExactCopy {
    ExactCopy(const void* data, size_t size, size_t extra = 0)
        : mpData(static_cast<char*>(std::malloc(size + extra ? size + extra : 1))) {
        if (size != 0) {
            std::memcpy(mpData, data, size);
        }
    }
    ~ExactCopy() { std::free(mpData); }
    ExactCopy(const ExactCopy&) = delete;
    ExactCopy& operator=(const ExactCopy&) = delete;
    char* mpData;
};

} // namespace Utf8FuzzDetail

// UTF-8 to UTF-16 by the table of well-formed sequences, replacing each maximal ill-formed
// subpart (the longest prefix of a well-formed sequence, or one byte that starts none).
inline std::u16string ReferenceUtf8ToUtf16(const char* text, size_t length) {
    using namespace Utf8FuzzDetail;
    std::u16string out;
    size_t i = 0;
    while (i < length) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const SequenceRow* row = nullptr;
        for (const SequenceRow& candidate : kWellFormed) {
            if (lead >= candidate.bytes[0].low && lead <= candidate.bytes[0].high) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            out += char16_t{0xFFFD};
            ++i;
            continue;
        }
        int matched = 1;
        while (matched < row->length && i + matched < length) {
            const auto byte = static_cast<unsigned char>(text[i + matched]);
            if (byte < row->bytes[matched].low || byte > row->bytes[matched].high) {
                break;
            }
            ++matched;
        }
        if (matched < row->length) {
            out += char16_t{0xFFFD};
            i += matched;
            continue;
        }
        uint32_t c = lead & (row->length == 1 ? 0x7Fu : 0x3Fu >> (row->length - 1));
        for (int k = 1; k < row->length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        AppendUtf16(out, c);
        i += row->length;
    }
    return out;
}

// Null when every check passed; otherwise what went wrong.
inline const char* Utf8FuzzCheck(const uint8_t* data, size_t size) {
    using namespace Utf8FuzzDetail;
    const ExactCopy exact(data, size);
    const char* begin = exact.mpData;
    const char* end = begin + size;

    // Strict UTF-8 to UTF-16, against the reference; the result is well-formed, so the way
    // back and forth again changes nothing.
    const uint64_t units = Utf8ToUtf16(begin, size, nullptr, 0);
    if (units > size) {
        return "more UTF-16 units than input bytes";
    }
    std::u16string wide(units, u'\0');
    if (Utf8ToUtf16(begin, size, wide.data(), units) != units) {
        return "measured and converted UTF-16 sizes differ";
    }
    if (wide != ReferenceUtf8ToUtf16(reinterpret_cast<const char*>(data), size)) {
        return "UTF-8 to UTF-16 differs from the reference";
    }
    const uint64_t bytes = Utf16ToUtf8(wide.data(), wide.size(), nullptr, 0);
    std::string narrow(bytes, '\0');
    Utf16ToUtf8(wide.data(), wide.size(), narrow.data(), bytes);
    std::u16string again(Utf8ToUtf16(narrow.data(), narrow.size(), nullptr, 0), u'\0');
    Utf8ToUtf16(narrow.data(), narrow.size(), again.data(), again.size());
    if (again != wide) {
        return "UTF-16 to UTF-8 and back is not stable";
    }
    const bool wellFormed = narrow.size() == size && std::memcmp(narrow.data(), data, size) == 0;

    // The input read as UTF-16: unpaired surrogates become U+FFFD, everything else survives.
    {
        const size_t count = size / 2;
        const ExactCopy units16(data, count * 2);
        const auto* input = reinterpret_cast<const char16_t*>(units16.mpData);
        std::u16string expected;
        for (size_t i = 0; i < count; ++i) {
            const char16_t unit = input[i];
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && input[i + 1] >= 0xDC00 &&
                input[i + 1] <= 0xDFFF) {
                expected += unit;
                expected += input[++i];
            } else {
                expected += unit >= 0xD800 && unit <= 0xDFFF ? char16_t{0xFFFD} : unit;
            }
        }
        const uint64_t length = Utf16ToUtf8(input, count, nullptr, 0);
        const ExactCopy output(nullptr, 0, length);
        if (Utf16ToUtf8(input, count, output.mpData, length) != length) {
            return "measured and converted UTF-8 sizes differ";
        }
        std::u16string back(Utf8ToUtf16(output.mpData, length, nullptr, 0), u'\0');
        Utf8ToUtf16(output.mpData, length, back.data(), back.size());
        if (back != expected) {
            return "UTF-16 to UTF-8 lost or changed a character";
        }
    }

    // Lenient stepping bounded by the end: every step moves 1 to 4 bytes, never past end.
    int64_t forward = 0;
    for (const char* cursor = begin; cursor < end; ++forward) {
        const char* before = cursor;
        const uint32_t c = UTF8DecodeNext(cursor, end);
        if (cursor <= before || cursor > end || cursor - before > 4 || c > 0x1FFFFF) {
            return "a bounded forward step left its range";
        }
    }
    if (TextCountChars(begin, end, true) != forward || TextCountChars(begin, end, false) != int64_t(size)) {
        return "TextCountChars differs from the forward walk";
    }
    for (const char* cursor = end; cursor > begin;) {
        const char* before = cursor;
        TextPrevChar(cursor, begin, true);
        if (cursor >= before || cursor < begin) {
            return "a backward step left its range";
        }
    }

    // Terminated stepping: a walk that stops at the terminator never passes it.
    {
        const ExactCopy terminated(data, size, 1);
        terminated.mpData[size] = 0;
        const char* last = terminated.mpData + size;
        for (const char* cursor = terminated.mpData; cursor < last;) {
            TextPeekNextChar(cursor, true);
            const char* advanced = cursor;
            TextAdvance(advanced, 1, true);
            TextNextChar(cursor, true);
            if (cursor != advanced || cursor > last) {
                return "a terminated forward step passed the terminator";
            }
        }
    }

    // String forms.
    const String text(begin, size);
    if (text.CharCount(true) != static_cast<uint64_t>(forward)) {
        return "CharCount differs from the forward walk";
    }
    String reversed;
    text.ReverseChars(reversed);
    if (reversed.length() != size) {
        return "ReverseChars changed the length";
    }
    if (wellFormed) {
        String twice;
        reversed.ReverseChars(twice);
        if (twice != text) {
            return "reversing well-formed text twice changed it";
        }
    }
    WideText wideText;
    WideTextFromString(wideText, text, kCodePageUtf8);
    const size_t prefix = std::strlen(text.c_str());
    const std::u16string prefixWide = ReferenceUtf8ToUtf16(text.c_str(), prefix);
    if (wideText.GetCount() != static_cast<int32_t>(prefixWide.size() + 1) ||
        std::u16string(wideText.GetText(), prefixWide.size()) != prefixWide ||
        wideText.GetText()[prefixWide.size()] != 0) {
        return "WideTextFromString differs from the reference";
    }
    String fromWide;
    StringFromWide(fromWide, wideText.GetText(), false);
    if (wellFormed && !(fromWide == String(text.c_str()))) {
        return "well-formed text did not survive WideText and back";
    }

    // Marked spans: in order, inside the text, both markers included.
    EnclosedRangeScanner spans(begin, size, "[", "]");
    Range range;
    int32_t previousStart = -1;
    while (spans.Next(range)) {
        if (range.start <= previousStart || range.end <= range.start || uint64_t(range.end) >= size ||
            begin[range.start] != '[' || begin[range.end] != ']') {
            return "a span is out of order or outside the text";
        }
        previousStart = range.start;
    }
    if (StringRemoveEnclosed(text, "<i>", "</I>").length() > size ||
        StringRemoveEnclosed(text, "[", "]").length() > size) {
        return "removing spans made the text longer";
    }
    StringLookupKeyValue(text, String("pitch"), "[", "]");

    // Words: distinct pieces of the text, so together never longer than it.
    StringTokenizer words(text, nullptr);
    const char* word;
    uint64_t length;
    uint64_t total = 0;
    while (words.Next(word, length)) {
        total += length;
        if (total > size) {
            return "the words are longer than the text";
        }
    }
    return nullptr;
}
