/*
 * Text is formatted on the stack first, so the heap gives up only the bytes it needs; the variadic
 * form forwards to the va_list one.
 */
#include "Render/Frame/RenderHeapFormat.h"

#include "Core/Memory/LinearHeap.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHeapFormatBufferSize = 1024;

} // namespace

const char* RenderHeapFormat(LinearHeap& heap, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const char* text = RenderHeapFormatV(heap, format, arguments);
    va_end(arguments);
    return text;
}

const char* RenderHeapFormatV(LinearHeap& heap, const char* format, va_list arguments) {
    char buffer[kHeapFormatBufferSize];
    buffer[0] = '\0';
    if (format == nullptr || std::vsnprintf(buffer, sizeof(buffer), format, arguments) < 0) {
        buffer[0] = '\0';
    }
    const size_t length = std::strlen(buffer);
    // The extra byte holds the terminator: "abc" takes 4 bytes and an empty text still takes 1.
    auto* copy = static_cast<char*>(heap.Alloc(length + 1, 1));
    if (copy != nullptr) {
        std::memcpy(copy, buffer, length + 1);
    }
    return copy;
}
