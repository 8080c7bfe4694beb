#include "Core/Memory/StringHeap.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Memory/Tlsf.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr uint32_t kLockSpinCount = 4000;
constexpr uint64_t kBlockAlignment = 32;

// The lock is built in place on first use, from any thread and during static
// initialisation, and is never destroyed: static Strings give their buffers back from
// destructors at process exit, in an order no destructor of this file could wait for.
CriticalSection& HeapLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* const lock = new (storage) CriticalSection(kLockSpinCount);
    return *lock;
}

// The block's start, null until first use. Written under the lock; read without it by
// the address test, which is sound because the block never moves while buffers from it
// are alive, and a thread holding such a buffer got it after the block was published.
std::atomic<char*> gBlock{nullptr};
// The TLSF control at the block's start. Under the lock.
Tlsf::Control* gControl = nullptr;

#if defined(ENGINE_VALIDATE)
// Operations since the last full check of the pool. Under the lock.
uint32_t gOpsSinceCheck = 0;
constexpr uint32_t kCheckInterval = 256;
#endif

// Validation builds: checks the pool's invariants every kCheckInterval operations.
// Called under the lock.
void Validate() {
#if defined(ENGINE_VALIDATE)
    if (++gOpsSinceCheck < kCheckInterval) {
        return;
    }
    gOpsSinceCheck = 0;
    if (!Tlsf::CheckHeap(gControl)) {
        std::fprintf(stderr, "StringHeap: pool corrupted\n");
        std::abort();
    }
#endif
}

// The pool, made on first use; null while the engine heap cannot supply the block (the
// next request tries again). Called under the lock.
Tlsf::Control* GetControl() {
    if (gControl != nullptr) {
        return gControl;
    }
    void* block =
        HeapAllocAligned(StringHeap::kBlockSize, AllocRequest{eMemoryCategory_Persistent, kBlockAlignment});
    if (block == nullptr) {
        return nullptr;
    }
    gControl = Tlsf::CreateWithPool(block, StringHeap::kBlockSize);
    if (gControl == nullptr) {
        EngineHeap::Free(block);
        return nullptr;
    }
    gBlock.store(static_cast<char*>(block), std::memory_order_release);
    return gControl;
}

} // namespace

void* StringHeap::Alloc(uint64_t size) {
    {
        CriticalSectionScope scope(&HeapLock());
        if (Tlsf::Control* control = GetControl()) {
            void* block = Tlsf::Malloc(control, size);
            Validate();
            if (block != nullptr) {
                return block;
            }
        }
    }
    // A full pool (or none) is not an error: the engine heap serves the request.
    return operator new[](static_cast<std::size_t>(size), static_cast<int32_t>(eMemoryCategory_Pools));
}

void StringHeap::Free(void* block, uint64_t) {
    if (block == nullptr) {
        return;
    }
    if (!OwnsBlock(block)) {
        operator delete[](block);
        return;
    }
    CriticalSectionScope scope(&HeapLock());
    Tlsf::Free(gControl, block);
    Validate();
}

void StringHeap::Destroy() {
    CriticalSectionScope scope(&HeapLock());
    char* block = gBlock.load(std::memory_order_relaxed);
    if (block == nullptr) {
        return;
    }
    Tlsf::Destroy(gControl);
    gControl = nullptr;
    gBlock.store(nullptr, std::memory_order_release);
    EngineHeap::Free(block);
}

bool StringHeap::OwnsBlock(const void* block) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(gBlock.load(std::memory_order_acquire));
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return base != 0 && address >= base && address - base < kBlockSize;
}

uint64_t StringHeap::GetUsableSize(const void* block) {
    if (!OwnsBlock(block)) {
        return 0;
    }
    // The size word of a used block may be touched when its neighbour is freed: read it
    // under the lock.
    CriticalSectionScope scope(&HeapLock());
    return Tlsf::BlockSize(block);
}
