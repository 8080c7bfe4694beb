// Conversions between numbers and text, and between bytes and hexadecimal text. Digits are
// written and read here rather than through the C library's locale-aware functions, so the
// results never depend on a locale; they agree with the C library in its "C" locale:
// parsing follows strtoull and strtoll exactly (leading white space, an optional sign, the
// base prefixes of bases 0 and 16, conversion up to the first invalid character, 0 when
// nothing converts, saturation on overflow) and reports no errors.
//
// The String constructors from int32, uint32, uint64 and float (declared in String.h) are
// defined here.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

#include <cstdint>

// value in base 2 to 36 with lower-case digits; the empty String for any other base.
String StringFromUInt64Base(uint64_t value, int32_t base);

// strtoull (text, base): a "-" negates the converted value modulo 2^64; overflow gives
// 2^64 - 1. A null text, a base other than 0 or 2 to 36, or text without digits gives 0.
uint64_t ParseUInt64(const char* text, int32_t base);
// strtoll (text, base): overflow gives the int64 limit of the sign.
int64_t ParseInt64(const char* text, int32_t base);

// The value of a hexadecimal digit of either case, or -1 when c is none.
int32_t HexDigitValue(char c);

// 2 * count lower-case hexadecimal digits, two per byte.
String BytesToHex(const void* bytes, uint64_t count);

// Reads count bytes into target, each from the next two characters of text converted as
// ParseUInt64 (pair, 16) would, the value truncated to a byte. Returns false as soon as a pair
// is not consumed entirely (the text ending early included); the bytes up to and including
// that pair stay written. Nothing beyond the text's terminator is read.
bool HexToBytes(void* target, const char* text, uint64_t count);

// True when text is 38 bytes long with "{" first, "}" last and "-" at positions 9, 14, 19 and
// 24; the digits between are not examined.
bool IsGuidText(const String& text);
