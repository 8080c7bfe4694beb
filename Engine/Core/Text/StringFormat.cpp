#include "Core/Text/StringFormat.h"

#include "Core/Thread/ThreadScratch.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The calling thread's scratch area, locked for direct writing while this object lives.
// An area that is missing or already locked by someone further up the stack is not touched:
// Space() is then null.
class ScratchSpaceLock {
public:
    ScratchSpaceLock() {
        if (!ThreadScratchIsLocked()) {
            mSize = ThreadScratchGetFree();
            mpSpace = static_cast<char*>(ThreadScratchLock());
        }
    }
    ~ScratchSpaceLock() { Unlock(); }
    ScratchSpaceLock(const ScratchSpaceLock&) = delete;
    ScratchSpaceLock& operator=(const ScratchSpaceLock&) = delete;

    char* Space() const { return mpSpace; }
    uint32_t Size() const { return mSize; }

    void Unlock() {
        if (mpSpace != nullptr) {
            ThreadScratchUnlock();
            mpSpace = nullptr;
        }
    }

private:
    char* mpSpace = nullptr;
    uint32_t mSize = 0;
};

// Ends a va_list when the scope is left, a raised error included.
struct VaListEnd {
    va_list& mArgs;
    ~VaListEnd() { va_end(mArgs); }
};

// Formats without a scratch area: into a buffer on the stack when the text fits there, else
// into a heap buffer of the measured length, so the whole text is kept. Should the heap refuse
// that buffer, the text is cut to the stack buffer, as a scratch area cuts it to its space.
String FormatOnHeap(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const VaListEnd endAgain{again};
    char local[256];
    const int written = std::vsnprintf(local, sizeof(local), format, args);
    if (written < 0) {
        String::ThrowLengthError();
    }
    const uint64_t length = static_cast<uint64_t>(written);
    if (length < sizeof(local)) {
        return String(local, length);
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (!buffer) {
        return String(local, sizeof(local) - 1);
    }
    const int rewritten = std::vsnprintf(buffer.get(), length + 1, format, again);
    if (rewritten < 0) {
        String::ThrowLengthError();
    }
    const uint64_t kept = static_cast<uint64_t>(rewritten);
    return String(buffer.get(), kept < length ? kept : length);
}

} // namespace

String String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const VaListEnd end{args};

    String result;
    int written = 0;
    {
        ScratchSpaceLock scratch;
        if (scratch.Space() == nullptr) {
            // No area, or one its owner has locked further up the stack.
            return FormatOnHeap(format, args);
        }
        written = std::vsnprintf(scratch.Space(), scratch.Size(), format, args);
        if (written >= 0 && scratch.Size() != 0) {
            const uint64_t fits = scratch.Size() - 1;
            const uint64_t length =
                static_cast<uint64_t>(written) < fits ? static_cast<uint64_t>(written) : fits;
            result.Assign(scratch.Space(), length);
        }
        // The area is given back before any error is raised: a caller that catches the error
        // must find it usable.
        scratch.Unlock();
    }
    if (written < 0) {
        ThrowLengthError();
    }
    return result;
}

uint64_t FormatTruncatedV(char* buffer, uint64_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const int written = std::vsnprintf(buffer, size, format, args);
    if (written >= 0) {
        return static_cast<uint64_t>(written) < size ? static_cast<uint64_t>(written) : size - 1;
    }
    // The C library ends the text it made before the failure; the last byte is set too, so
    // that the length below stays inside the buffer whatever it did.
    buffer[size - 1] = 0;
    return std::strlen(buffer);
}

uint64_t FormatTruncated(char* buffer, uint64_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const VaListEnd end{args};
    return FormatTruncatedV(buffer, size, format, args);
}

int64_t FormatToBuffer(char* buffer, uint64_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const VaListEnd end{args};
    if (buffer == nullptr || size == 0) {
        return -1;
    }
    const int written = std::vsnprintf(buffer, size, format, args);
    if (written < 0 || static_cast<uint64_t>(written) >= size) {
        return -1;
    }
    return written;
}

uint64_t StringCopyBounded(char* buffer, const char* text, uint64_t size) {
    if (size == 0) {
        return 0;
    }
    uint64_t copied = 0;
    if (text != nullptr) {
        while (copied < size - 1 && text[copied] != 0) {
            buffer[copied] = text[copied];
            ++copied;
        }
    }
    buffer[copied] = 0;
    return copied;
}

void MemCopy(void* target, const void* source, int32_t count) {
    if (count > 0) {
        std::memmove(target, source, static_cast<size_t>(count));
    }
}
