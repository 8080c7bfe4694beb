// The replaced global allocation operators: every form goes to the engine heap. On
// exhaustion each returns null instead of throwing (the build uses -fcheck-new, so
// new-expressions test the result before constructing). Sizes and tags given to the
// release forms are ignored: the block's header knows its size.
#include "Core/Memory/EngineHeap.h"

#include <new>

namespace {
// Used by the forms that receive no alignment. The compiler calls the align_val_t forms only for
// types aligned above __STDCPP_DEFAULT_NEW_ALIGNMENT__, so this value must not fall below that
// one: a type between the two would be misplaced.
constexpr uint64_t kDefaultAlignment = 16;
}

// Hands the heap's answer straight back, null included; it makes no retry and calls no
// new-handler.
void* operator new(std::size_t size) {
    return EngineHeap::Alloc(size, kDefaultAlignment);
}
// size already includes any count the compiler stores ahead of the elements, so nothing is added
// here.
void* operator new[](std::size_t size) {
    return EngineHeap::Alloc(size, kDefaultAlignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return EngineHeap::Alloc(size, kDefaultAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return EngineHeap::Alloc(size, kDefaultAlignment);
}
// Takes over-aligned types: an alignas(64) type arrives with alignment 64, which is passed on
// unchanged.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return EngineHeap::Alloc(size, static_cast<uint64_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return EngineHeap::Alloc(size, static_cast<uint64_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return EngineHeap::Alloc(size, static_cast<uint64_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return EngineHeap::Alloc(size, static_cast<uint64_t>(alignment));
}

// Needs no null test, since Free accepts null. All release forms end in this same call, so a block
// may come from any of the allocating forms above.
void operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block) noexcept {
    EngineHeap::Free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    EngineHeap::Free(block);
}
// A new-expression using std::nothrow calls this form itself when the constructor throws.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    EngineHeap::Free(block);
}
// The alignment is not needed to find the system block: the header before the block records the
// offset to its start.
void operator delete(void* block, std::align_val_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    EngineHeap::Free(block);
}
