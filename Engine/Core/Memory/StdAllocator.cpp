/*
 * Supplies the untyped array storage and the throwing exits that all StdAllocator types share.
 */
#include "Core/Memory/StdAllocator.h"

#include <new>

namespace {

// Blocks up to this alignment come from the plain forms of operator new[].
constexpr uint64_t kDefaultNewAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

} // namespace

void* StdAllocatorBase::AllocateArray(uint64_t count, uint64_t size, uint64_t alignment) noexcept {
    uint64_t bytes = 0;
    // Without this check, 2^61 elements of 8 bytes would wrap to 0 bytes and yield a block far too
    // small.
    if (__builtin_mul_overflow(count, size, &bytes)) {
        return nullptr;
    }
    if (alignment > kDefaultNewAlignment) {
        return ::operator new[](bytes, std::align_val_t{alignment}, std::nothrow);
    }
    return ::operator new[](bytes, std::nothrow);
}

void StdAllocatorBase::DeallocateArray(void* block, uint64_t alignment) noexcept {
    // Must be the same test as in AllocateArray: the aligned form of new[] pairs only with the
    // aligned delete[].
    if (alignment > kDefaultNewAlignment) {
        ::operator delete[](block, std::align_val_t{alignment});
        return;
    }
    ::operator delete[](block);
}

void StdAllocatorBase::ThrowOverflow() {
    throw std::bad_array_new_length();
}

void StdAllocatorBase::ThrowExhausted() {
    throw std::bad_alloc();
}
