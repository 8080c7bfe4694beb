// RenderHeapFormat: printf-style text placed on a frame heap, for the names of views, passes and
// render scenes and for GPU marker texts, which live exactly as long as the frame.
//
// The text is formatted into a 1024-byte buffer on the stack: longer output is cut to 1023
// characters, and a format that fails gives the empty text. The copy (with its terminator) is
// the heap's and goes with the heap's next reset.
//
// Threads: the thread that owns the heap.
#pragma once

#include <cstdarg>

class LinearHeap;

// The formatted copy on heap, or null when the heap cannot supply the bytes.
const char* RenderHeapFormat(LinearHeap& heap, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
const char* RenderHeapFormatV(LinearHeap& heap, const char* format, va_list arguments);
