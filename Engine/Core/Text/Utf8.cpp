#include "Core/Text/Utf8.h"

namespace {

// Collects output units or bytes: writes while there is room and counts everything, so one
// pass both measures and fills.
template <class Unit>
class OutputCounter {
public:
    OutputCounter(Unit* output, uint64_t capacity) : mpOutput(output), mCapacity(output ? capacity : 0) {}

    void Put(uint32_t value) {
        if (mCount < mCapacity) {
            mpOutput[mCount] = static_cast<Unit>(value);
        }
        ++mCount;
    }
    uint64_t GetCount() const { return mCount; }

private:
    Unit* mpOutput;
    uint64_t mCapacity;
    uint64_t mCount = 0;
};

// The number of bytes after a lead byte in the lenient decoder, or -1 for a byte that stands
// for itself.
int LenientTrailCount(uint32_t lead) {
    if (lead < 0x80) {
        return 0;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 3;
    }
    return -1;
}

} // namespace

uint32_t UTF8DecodeNext(const char*& cursor, const char* end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cursor);
    const uint32_t lead = bytes[0];
    const int trail = LenientTrailCount(lead);
    if (trail <= 0) {
        cursor += 1;
        return lead;
    }
    // The lead's payload: 5, 4 or 3 bits for 1, 2 or 3 trailing bytes.
    uint32_t value = lead & (0x3Fu >> trail);
    for (int i = 1; i <= trail; ++i) {
        if ((end && cursor + i >= end) || bytes[i] == 0) {
            cursor += i;
            return kUnicodeReplacementChar;
        }
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    cursor += trail + 1;
    return value;
}

uint64_t Utf8ToUtf16(const char* text, uint64_t length, char16_t* output, uint64_t capacity) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    OutputCounter<char16_t> out(output, capacity);
    uint64_t i = 0;
    while (i < length) {
        const uint32_t lead = bytes[i];
        if (lead < 0x80) {
            out.Put(lead);
            ++i;
            continue;
        }
        // The well-formed sequences: the number of trailing bytes and the range the first
        // of them must lie in (the others are always 0x80 to 0xBF). The narrowed ranges
        // exclude overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        int trail;
        uint32_t low = 0x80;
        uint32_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            // A stray continuation byte, C0, C1 or F5 to FF: never part of a character.
            out.Put(kUnicodeReplacementChar);
            ++i;
            continue;
        }
        uint32_t value = lead & (0x3Fu >> trail);
        uint64_t taken = 1;
        bool complete = true;
        for (int k = 1; k <= trail; ++k) {
            if (i + taken >= length) {
                complete = false;
                break;
            }
            const uint32_t next = bytes[i + taken];
            if (next < low || next > high) {
                complete = false;
                break;
            }
            value = (value << 6) | (next & 0x3Fu);
            ++taken;
            low = 0x80;
            high = 0xBF;
        }
        // An ill-formed sequence is replaced as far as it was valid (its maximal subpart);
        // the byte that broke it starts the next character.
        i += taken;
        if (!complete) {
            out.Put(kUnicodeReplacementChar);
        } else if (value >= 0x10000) {
            value -= 0x10000;
            out.Put(0xD800 | (value >> 10));
            out.Put(0xDC00 | (value & 0x3FF));
        } else {
            out.Put(value);
        }
    }
    return out.GetCount();
}

uint64_t Utf16ToUtf8(const char16_t* text, uint64_t length, char* output, uint64_t capacity) {
    OutputCounter<char> out(output, capacity);
    uint64_t i = 0;
    while (i < length) {
        uint32_t value = text[i++];
        if (value >= 0xD800 && value <= 0xDFFF) {
            const bool pairs = value <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF;
            if (pairs) {
                value = 0x10000 + ((value - 0xD800) << 10) + (text[i++] - 0xDC00u);
            } else {
                value = kUnicodeReplacementChar;
            }
        }
        if (value < 0x80) {
            out.Put(value);
        } else if (value < 0x800) {
            out.Put(0xC0 | (value >> 6));
            out.Put(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            out.Put(0xE0 | (value >> 12));
            out.Put(0x80 | ((value >> 6) & 0x3F));
            out.Put(0x80 | (value & 0x3F));
        } else {
            out.Put(0xF0 | (value >> 18));
            out.Put(0x80 | ((value >> 12) & 0x3F));
            out.Put(0x80 | ((value >> 6) & 0x3F));
            out.Put(0x80 | (value & 0x3F));
        }
    }
    return out.GetCount();
}
