/*
 * Folds bytes with AsciiToLower on both sides to compare and search texts, and converts a String's
 * case in place. BytesEqualNoCase is the base: the NoCase prefix, suffix and equality members
 * check lengths before calling it, and FindBytesNoCase runs it at candidate positions. It takes a
 * count, so a zero byte inside a text does not end the comparison.
 */
#include "Core/Text/StringCase.h"

#include <cstring>

bool BytesEqualNoCase(const char* a, const char* b, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

uint64_t FindBytesNoCase(const char* text, uint64_t length, const char* needle, uint64_t count,
                         uint64_t start) {
    // Testing start first keeps length - start from wrapping, and comparing count with that
    // difference avoids a start + count that could overflow.
    if (start > length || count > length - start) {
        return String::npos;
    }
    // Must come before needle[0] is read, since an empty needle may have no byte there.
    if (count == 0) {
        return start;
    }
    const char first = AsciiToLower(needle[0]);
    const uint64_t last = length - count;
    // The first byte filters positions before the full comparison. With "abcABD" and "abd", last
    // is 3: position 0 fails at "c", position 3 matches.
    for (uint64_t i = start; i <= last; ++i) {
        if (AsciiToLower(text[i]) == first && BytesEqualNoCase(text + i + 1, needle + 1, count - 1)) {
            return i;
        }
    }
    return String::npos;
}

String& String::ToLower() {
    char* text = data();
    for (uint64_t i = 0; i < length(); ++i) {
        text[i] = AsciiToLower(text[i]);
    }
    return *this;
}

String& String::ToUpper() {
    char* text = data();
    for (uint64_t i = 0; i < length(); ++i) {
        text[i] = AsciiToUpper(text[i]);
    }
    return *this;
}

bool String::IsEqualNoCase(const String& other) const {
    return length() == other.length() && BytesEqualNoCase(c_str(), other.c_str(), length());
}

bool StringIsEqualNoCase(const String& a, const String& b) {
    return a.IsEqualNoCase(b);
}

bool String::StartsWith(const String& other) const {
    // A prefix is always the first occurrence, so "first occurrence at 0" is a prefix test.
    return other.length() <= length() && std::memcmp(c_str(), other.c_str(), other.length()) == 0;
}

bool String::EndsWith(const String& other) const {
    if (empty() || other.length() > length()) {
        return false;
    }
    return std::memcmp(c_str() + (length() - other.length()), other.c_str(), other.length()) == 0;
}

bool String::StartsWithNoCase(const String& other) const {
    return other.length() <= length() && BytesEqualNoCase(c_str(), other.c_str(), other.length());
}

bool String::EndsWithNoCase(const String& other) const {
    // The length test runs first, so the subtraction cannot wrap: "Report.TXT" and ".txt" compare
    // from byte 10 - 4 = 6.
    return other.length() <= length() &&
           BytesEqualNoCase(c_str() + (length() - other.length()), other.c_str(), other.length());
}

bool String::Contains(const String& other) const {
    return Find(other.c_str()) != npos;
}

bool String::ContainsNoCase(const String& other) const {
    return FindBytesNoCase(c_str(), length(), other.c_str(), other.length(), 0) != npos;
}

bool StringContainsNoCase(const String& a, const String& b) {
    return a.ContainsNoCase(b);
}
