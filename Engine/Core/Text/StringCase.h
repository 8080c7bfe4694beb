// Case conversion and case-insensitive comparison of byte texts. Only the ASCII letters
// A to Z and a to z have a case; every other byte, those from 0x80 included, is its own
// lower and upper case, and no locale is consulted, so results are the same on every
// machine. The String members ToLower, ToUpper, IsEqualNoCase, StartsWith, EndsWith,
// StartsWithNoCase, EndsWithNoCase, Contains and ContainsNoCase are defined with these.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

#include <cstdint>

constexpr char AsciiToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the count bytes at a and b are equal after lower-casing both.
bool BytesEqualNoCase(const char* a, const char* b, uint64_t count);

// The position of the first case-insensitive occurrence of count bytes of needle in the
// length bytes of text at or after start, or String::npos. An empty needle is found at start
// when start is at most length.
uint64_t FindBytesNoCase(const char* text, uint64_t length, const char* needle, uint64_t count,
                         uint64_t start);

// a.IsEqualNoCase(b) as a free function.
bool StringIsEqualNoCase(const String& a, const String& b);
// True when a contains b, ignoring case; an empty b is contained in every text.
bool StringContainsNoCase(const String& a, const String& b);
