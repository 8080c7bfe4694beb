#include "Core/Text/TextStepping.h"

#include "Core/String.h"
#include "Core/Text/Utf8.h"

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character that ends at cursor: back over continuation bytes to the byte
// that leads them, never before begin. cursor must be after begin.
const char* PrevCharStart(const char* cursor, const char* begin) {
    const char* start = cursor - 1;
    while (start > begin && IsContinuationByte(*start)) {
        --start;
    }
    return start;
}

} // namespace

uint32_t TextNextChar(const char*& cursor, bool utf8) {
    if (utf8) {
        return UTF8DecodeNext(cursor);
    }
    return static_cast<unsigned char>(*cursor++);
}

uint32_t TextPrevChar(const char*& cursor, const char* begin, bool utf8) {
    if (cursor <= begin) {
        return 0;
    }
    if (!utf8) {
        return static_cast<unsigned char>(*--cursor);
    }
    const char* end = cursor;
    cursor = PrevCharStart(end, begin);
    const char* reader = cursor;
    return UTF8DecodeNext(reader, end);
}

void TextAdvance(const char*& cursor, int64_t count, bool utf8) {
    if (count <= 0) {
        return;
    }
    if (!utf8) {
        cursor += count;
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        UTF8DecodeNext(cursor);
    }
}

uint32_t TextPeekChar(const char* cursor, bool utf8) {
    return TextNextChar(cursor, utf8);
}

uint32_t TextPeekNextChar(const char* cursor, bool utf8) {
    if (*cursor == 0) {
        return 0;
    }
    TextNextChar(cursor, utf8);
    return TextNextChar(cursor, utf8);
}

int64_t TextCountChars(const char* begin, const char* end, bool utf8) {
    if (begin >= end) {
        return 0;
    }
    if (!utf8) {
        return end - begin;
    }
    int64_t count = 0;
    while (begin < end) {
        UTF8DecodeNext(begin, end);
        ++count;
    }
    return count;
}

uint64_t String::CharCount(bool utf8) const {
    const char* text = c_str();
    return static_cast<uint64_t>(TextCountChars(text, text + length(), utf8));
}

void String::ReverseChars(String& output) const {
    if (&output == this) {
        const String copy(*this);
        copy.ReverseChars(output);
        return;
    }
    const char* begin = c_str();
    const char* end = begin + length();
    while (end > begin) {
        const char* start = PrevCharStart(end, begin);
        output.Append(start, static_cast<uint64_t>(end - start));
        end = start;
    }
}
