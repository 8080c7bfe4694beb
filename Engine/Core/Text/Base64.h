// Base64 decoding (RFC 4648 alphabet "A-Z a-z 0-9 + /", "=" as padding), used to turn an
// encoded 64-bit hash back into a Symbol. The engine has no encoder.
//
// The decoder is deliberately plain: it reads every group of four characters as 24 bits, a
// character outside the alphabet (white space and line breaks included) and "=" counting as
// 0; nothing is skipped and invalid characters are not reported. Only the length is checked.
// It never reads outside the text or writes outside the buffer it returns, whatever the text.
//
// Threads: pure functions over the caller's text; any thread.
#pragma once

#include <cstdint>

class Symbol;

// Decodes length bytes of text into a new buffer (operator new[]; the caller frees it with
// operator delete[]) and sets outLength. The decoded length is length / 4 * 3, less one when
// the last character is "=" and one more when the second-last is. An empty text gives an
// empty (non-null) buffer. Returns null, with outLength 0, when length is not a multiple of
// 4, when text is null with a non-zero length, or when no buffer can be had.
uint8_t* Base64Decode(const char* text, uint64_t length, uint64_t& outLength);

// The engine side of the script function Base64ToSymbol: decodes the text and, when that gives
// exactly 8 bytes, sets result to them read as one big-endian 64-bit value and returns true.
// Any other outcome returns false (the script sees nil) and leaves result unchanged.
bool Base64ToSymbol(const char* text, uint64_t length, Symbol& result);
