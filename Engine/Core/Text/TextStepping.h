// Character stepping: walking a text one character at a time, where the text is either
// UTF-8 or one byte per character (a byte is then a character 0 to 255). Text layout and
// right-to-left display step through texts with these; the flag utf8 says which kind of
// text it is (a font's mbUnicode flag for display text).
//
// UTF-8 characters are found by the lenient rule of UTF8DecodeNext (see Utf8.h): a lead
// byte gives the sequence length and continuation bytes are not validated, so malformed
// text still steps in both directions without losing bytes. The operations do not look for
// the end of the text: the caller bounds the walk (by the terminator, a length or an end
// pointer). What they do guarantee is that a UTF-8 sequence cut short by a zero byte is
// never read past that byte, that stepping back never goes before the begin pointer it is
// given, and that the counts never read at or after their end.
//
// Threads: pure functions over caller data.
#pragma once

#include <cstdint>

// The character at cursor; cursor moves past it (one byte per character: the byte, + 1).
uint32_t TextNextChar(const char*& cursor, bool utf8);

// Steps back to the character before cursor and returns it. UTF-8: moves back over the
// continuation bytes (0x80 to 0xBF) before cursor to the byte that leads them and decodes
// from there, reading nothing at or after the old cursor. One byte per character: moves
// back one byte and returns it. Never moves before begin: at begin, returns 0 and leaves
// cursor where it is.
uint32_t TextPrevChar(const char*& cursor, const char* begin, bool utf8);

// Moves cursor past count characters (nothing when count is 0 or negative).
void TextAdvance(const char*& cursor, int64_t count, bool utf8);

// The character at cursor, without moving.
uint32_t TextPeekChar(const char* cursor, bool utf8);

// The character after the one at cursor, without moving. When the character at cursor is
// the terminator (0) there is nothing after it: the result is 0 and nothing beyond is read.
uint32_t TextPeekNextChar(const char* cursor, bool utf8);

// The number of characters in [begin, end): those decoded from begin until the cursor
// reaches end (a sequence cut short by end counts as one). 0 when begin is not before end.
int64_t TextCountChars(const char* begin, const char* end, bool utf8);
