#include "Core/Text/StringConvert.h"

#include <cstdio>

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Writes value in base backwards ending at end; returns the first digit. The space before end
// must hold 64 digits (base 2).
char* WriteDigits(char* end, uint64_t value, uint32_t base) {
    char* p = end;
    do {
        *--p = kDigits[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

String DecimalText(uint64_t magnitude, bool negative) {
    char buffer[24];
    char* end = buffer + sizeof(buffer);
    char* first = WriteDigits(end, magnitude, 10);
    if (negative) {
        *--first = '-';
    }
    return String(first, end);
}

// The white space that strtoull skips in the "C" locale.
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of c as a digit of base up to 36, or 36 when it is none.
uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<uint32_t>(c - 'A' + 10);
    }
    return 36;
}

// What strtoull and strtoll share: the magnitude, its sign, whether it overflowed 64 bits,
// and the end of the converted text (text itself when nothing converted).
struct ParsedInteger {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const char* end = nullptr;
};

ParsedInteger ParseInteger(const char* text, int32_t base) {
    ParsedInteger result;
    result.end = text;
    if (text == nullptr || base < 0 || base == 1 || base > 36) {
        return result;
    }
    const char* p = text;
    while (IsCSpace(*p)) {
        ++p;
    }
    if (*p == '-' || *p == '+') {
        result.negative = *p == '-';
        ++p;
    }
    // Where a conversion that reads no digit after "0x" ends: just after the "0".
    const char* afterZero = nullptr;
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        afterZero = p + 1;
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const uint32_t radix = static_cast<uint32_t>(base);
    const char* digits = p;
    uint64_t value = 0;
    for (uint32_t digit; (digit = DigitValue(*p)) < radix; ++p) {
        if (__builtin_mul_overflow(value, radix, &value) || __builtin_add_overflow(value, digit, &value)) {
            result.overflow = true;
        }
    }
    if (p == digits) {
        result.end = afterZero != nullptr ? afterZero : text;
        result.negative = false;
        return result;
    }
    result.magnitude = value;
    result.end = p;
    return result;
}

} // namespace

String::String(int32_t value) : String() {
    const bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so that -2^31 has one too.
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    *this = DecimalText(magnitude, negative);
}

String::String(uint32_t value) : String() {
    *this = DecimalText(value, false);
}

String::String(uint64_t value) : String() {
    *this = DecimalText(value, false);
}

String::String(float value) : String() {
    // The longest "%f" text of a float is that of -FLT_MAX: 48 bytes with the terminator.
    char buffer[64];
    const int written = std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    if (written > 0) {
        Assign(buffer, static_cast<uint64_t>(written) < sizeof(buffer) ? static_cast<uint64_t>(written)
                                                                       : sizeof(buffer) - 1);
    }
}

String StringFromUInt64Base(uint64_t value, int32_t base) {
    if (base < 2 || base > 36) {
        return String();
    }
    char buffer[64];
    char* end = buffer + sizeof(buffer);
    return String(WriteDigits(end, value, static_cast<uint32_t>(base)), end);
}

uint64_t ParseUInt64(const char* text, int32_t base) {
    const ParsedInteger parsed = ParseInteger(text, base);
    if (parsed.overflow) {
        return UINT64_MAX;
    }
    return parsed.negative ? 0 - parsed.magnitude : parsed.magnitude;
}

int64_t ParseInt64(const char* text, int32_t base) {
    const ParsedInteger parsed = ParseInteger(text, base);
    if (parsed.negative) {
        const uint64_t limit = uint64_t{1} << 63;
        if (parsed.overflow || parsed.magnitude >= limit) {
            return INT64_MIN;
        }
        return -static_cast<int64_t>(parsed.magnitude);
    }
    if (parsed.overflow || parsed.magnitude > static_cast<uint64_t>(INT64_MAX)) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(parsed.magnitude);
}

int32_t HexDigitValue(char c) {
    const uint32_t value = DigitValue(c);
    return value < 16 ? static_cast<int32_t>(value) : -1;
}

String BytesToHex(const void* bytes, uint64_t count) {
    String result;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (uint64_t i = 0; i < count; ++i) {
        const char pair[2] = {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
        result.Append(pair, 2);
    }
    return result;
}

bool HexToBytes(void* target, const char* text, uint64_t count) {
    if (count != 0 && text == nullptr) {
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(target);
    for (uint64_t i = 0; i < count; ++i) {
        // Every earlier pair was consumed entirely, so it held two non-zero bytes and this
        // pair starts inside the text; its second byte is read only when the first is not the
        // terminator.
        const char* source = text + 2 * i;
        const char pair[3] = {source[0], source[0] != 0 ? source[1] : '\0', '\0'};
        const ParsedInteger parsed = ParseInteger(pair, 16);
        uint64_t value = parsed.negative ? 0 - parsed.magnitude : parsed.magnitude;
        out[i] = static_cast<unsigned char>(value);
        if (parsed.end != pair + 2) {
            return false;
        }
    }
    return true;
}

bool IsGuidText(const String& text) {
    return text.length() == 38 && text[0] == '{' && text[37] == '}' && text[9] == '-' && text[14] == '-' &&
           text[19] == '-' && text[24] == '-';
}
