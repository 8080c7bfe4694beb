// UTF-8 decoding and the conversions between UTF-8 and UTF-16, in plain code with no help
// from the system, so that every platform reads and writes text the same way.
//
// Two decoders with different purposes:
// - UTF8DecodeNext is the lenient stepper used by text layout and the script strings: it
//   takes a sequence's length from its lead byte alone and does not validate continuation
//   bytes, so that stepping forward and back over any text always agrees on where the
//   characters are. It never reads past a zero byte (or a given end) in the middle of a
//   sequence.
// - Utf8ToUtf16 and Utf16ToUtf8 are the strict conversions behind the 16-bit text of the
//   platform interfaces. They accept only well-formed input and replace everything else
//   with U+FFFD, one replacement per maximal ill-formed subpart (the Unicode recommended
//   practice, which the system conversions with code page 65001 and no flags also follow):
//   overlong forms, encoded surrogates, code points above U+10FFFF, bytes 0xC0, 0xC1 and
//   0xF5 to 0xFF, stray continuation bytes and sequences cut short by the end of the input.
//   Unpaired surrogates of UTF-16 input become U+FFFD (EF BF BD).
//
// All functions read only the bytes or units they are given; lengths are 64-bit and the
// output sizes they report cannot overflow (at most 3 bytes per unit, 1 unit per byte).
// Threads: pure functions over caller data.
#pragma once

#include <cstdint>

// The character that replaces ill-formed input in the strict conversions.
constexpr uint32_t kUnicodeReplacementChar = 0xFFFD;

// Decodes the character at cursor and moves cursor past it:
// - a byte below 0x80 is the character;
// - 110xxxxx, 1110xxxx and 11110xxx take one, two and three more bytes, the lead's low 5, 4
//   or 3 bits first, then the low 6 bits of each following byte (not checked to be
//   continuation bytes);
// - any other byte (0x80 to 0xBF, 0xF8 to 0xFF) is returned as itself, cursor + 1.
// A sequence whose following bytes reach a zero byte, or end when end is not null, is cut
// short: cursor stops on that zero byte (or at end) and the result is U+FFFD. With an end,
// cursor must be before it and no byte at or after end is read.
uint32_t UTF8DecodeNext(const char*& cursor, const char* end = nullptr);

// Converts length bytes of UTF-8 (zero bytes included, converted to zero units) to UTF-16.
// Writes at most capacity units to output (which may be null when capacity is 0) and
// returns the number of units the whole conversion takes, so a first call with no output
// measures. Never fails: ill-formed input becomes U+FFFD as described above.
uint64_t Utf8ToUtf16(const char* text, uint64_t length, char16_t* output, uint64_t capacity);

// Converts length UTF-16 units to UTF-8 with the same output contract as Utf8ToUtf16.
uint64_t Utf16ToUtf8(const char16_t* text, uint64_t length, char* output, uint64_t capacity);
