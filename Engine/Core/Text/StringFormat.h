// printf-style formatting into a String or a caller's buffer, and bounded copies.
//
// String::Format (declared in String.h, defined here) locks the calling thread's scratch
// area, formats straight into its free space and copies the result out, so formatting needs
// no heap memory beyond the String itself. Output that does not fit is cut to the free space.
// A thread without a scratch area, or whose area is already locked further up the stack,
// formats through a buffer on its stack, or one from the heap for longer text, and gets the
// whole text. Format always gives the area back before it returns or raises.
//
// Threads: re-entrant over caller data; Format uses only the calling thread's scratch area.
#pragma once

#include "Core/String.h"

#include <cstdarg>
#include <cstdint>

// Formats into buffer. When the text fits with its terminator, the result is its length.
// When it does not fit, the buffer holds its first size - 1 bytes and a terminator and the
// result is size - 1. When the C library cannot print the format, the buffer holds the text
// made before the failure, terminated, and the result is its length. A size of 0 writes
// nothing and gives 0.
uint64_t FormatTruncated(char* buffer, uint64_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint64_t FormatTruncatedV(char* buffer, uint64_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Bounded formatting that reports what does not fit: the length written, or -1 when the text
// and its terminator do not fit in size bytes or the format cannot be printed. The buffer's
// contents are then unspecified (terminated when size is at least 1).
int64_t FormatToBuffer(char* buffer, uint64_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies at most size - 1 bytes of the C text (null counts as empty) and a terminator;
// returns the number of bytes copied. Callers pass the full buffer size; a size of 0 writes
// nothing.
uint64_t StringCopyBounded(char* buffer, const char* text, uint64_t size);

// Copies count bytes from source to target (the regions may overlap); a count of 0 or less
// copies nothing.
void MemCopy(void* target, const void* source, int32_t count);
