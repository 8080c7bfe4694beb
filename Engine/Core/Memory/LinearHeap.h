// LinearHeap: a bump allocator over a chain of pages for data that dies all at once (the
// frame being built for the render thread, per-frame render work, open event-log events,
// paged log records). Alloc moves a cursor forward; nothing is freed one block at a time;
// Reset rewinds to the first page and keeps every page, so a cycle that asks for the same
// memory as the one before makes no new page. Objects with destructors are placed inside
// ObjWrapper records that the heap lists, and Reset runs their destructors.
//
// Invariants: pages form a singly linked chain in creation order; each page is a 32-byte
// header followed by its data, so data is 32-byte aligned. Pages after the current one are
// unused in the running cycle. With no current page the cursor is above the end, so the
// inline fast path of Alloc always falls through to the page walk.
//
// Lifetime: blocks and objects live until the next Reset or FreeAll (the destructor runs
// FreeAll). Under AddressSanitizer every byte of a page that is not handed out in the
// running cycle is poisoned, so a block used after the Reset that released it is reported.
//
// Threads: no lock. One thread uses a heap at a time; a heap may be handed to another
// thread together with the data built in it.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/MemoryCategory.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

class LinearHeap final : public CVAllocator {
public:
    // The page size of most heaps; their owners also use 32 KiB, 256 KiB and 1 MiB.
    static constexpr uint64_t kDefaultPageSize = 0x80000;
    // Bytes before each page's data; also the alignment of pages and so of their data.
    static constexpr uint64_t kPageHeaderSize = 32;
    static constexpr uint64_t kFastPathAlignment = 4096;

    // A record in the heap's object list. The heap runs the destructor at Reset (first
    // added, first destroyed) and never frees the record: its memory is the heap's.
    class ObjWrapperBase {
    public:
        ObjWrapperBase() = default;
        virtual ~ObjWrapperBase() = default;
        ObjWrapperBase(const ObjWrapperBase&) = delete;
        ObjWrapperBase& operator=(const ObjWrapperBase&) = delete;

    private:
        friend class LinearHeap;
        ObjWrapperBase* mNext = nullptr;
    };

    // One T stored inside the record.
    template <class T>
    class ObjWrapper final : public ObjWrapperBase {
    public:
        template <class... Args>
        explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}

        T mObject;
    };

    // count value-constructed Ts in storage of the heap outside the record; destroyed in
    // reverse index order, as delete[] would.
    template <class T>
    class ObjArrayWrapper final : public ObjWrapperBase {
    public:
        ObjArrayWrapper(T* storage, uint64_t count) : mElements(storage), mCount(count) {
            std::uninitialized_value_construct_n(storage, count);
        }
        ~ObjArrayWrapper() override {
            for (uint64_t index = mCount; index != 0; --index) {
                std::destroy_at(mElements + index - 1);
            }
        }

        T* const mElements;
        const uint64_t mCount;
    };

    // pageSize: the data size of a new page (a larger request gets a page of its own size).
    // category: the memory category of the pages.
    explicit LinearHeap(uint64_t pageSize = kDefaultPageSize, int32_t category = eMemoryCategory_Default)
        : mPageSize(pageSize), mCategory(category) {}
    ~LinearHeap() override { FreeAll(); }

    // size bytes at a multiple of alignment (a power of two), or null when the alignment
    // is not one, the request overflows or the engine heap cannot supply a page (the heap
    // is then as it was).
    void* Alloc(uint64_t size, uint64_t alignment) override;
    // Blocks are released only all together: does nothing.
    void Free(void*) override {}

    // Lists a wrapper that the caller constructed in this heap's memory; it is destroyed
    // by the next Reset or FreeAll, after every wrapper listed before it.
    void AddObjWrapper(ObjWrapperBase* wrapper);
    // Allocates, constructs and lists an ObjWrapper<T>; returns its object, or null when
    // the heap cannot supply the memory.
    template <class T, class... Args>
    T* NewObject(Args&&... args);
    // The same for an array of count value-constructed Ts in an ObjArrayWrapper<T>.
    template <class T>
    T* NewArray(uint64_t count);

    // Destroys every listed object, first added first, empties the list, makes the first
    // page current and rewinds to its start. Pages and statistics stay.
    void Reset();
    // Reset, then returns every page to the engine heap.
    void FreeAll();

    // Free bytes after the cursor in the current page; the page size with no page.
    uint64_t GetBytesLeft() const;
    // Number of the first page; -1 with no page.
    int32_t GetFirstPageNumber() const;
    // Number of the page whose data [start, start + data size) holds address; -1 if none.
    int32_t FindPageNumber(const void* address) const;
    // Returns the first (oldest) page to the engine heap once everything in it is done
    // with. When it was the current page, allocation continues at the start of the next
    // page. False, changing nothing, when there is no page or a listed object lies in it.
    bool FreeFirstPage();

    int32_t GetPageCount() const { return mPageCount; }
    // Sum of the data sizes of the pages held.
    uint64_t GetTotalPageBytes() const { return mTotalPageBytes; }
    int32_t GetObjectCount() const { return mObjectCount; }
    uint64_t GetPageSize() const { return mPageSize; }
    int32_t GetMemoryCategory() const { return mCategory; }

    // Validating builds: checks the invariants above, the page and object counts and that
    // every listed object lies in a page.
    void Validate() const;

private:
    friend struct InvariantTestAccess<LinearHeap>;

    struct Page;

    void* AllocSlow(uint64_t size, uint64_t alignment);
    Page* MakePage(uint64_t dataSize);
    // Makes page current with the cursor at offset; null leaves no current page.
    void SetCurrent(Page* page, uint64_t offset);

    // Object list, in the order added.
    ObjWrapperBase* mFirstObject = nullptr;
    ObjWrapperBase* mLastObject = nullptr;
    int32_t mObjectCount = 0;

    Page* mFirstPage = nullptr;
    Page* mCurrentPage = nullptr;
    // First free byte and end of the current page's data (1 and 0 with no current page).
    uintptr_t mCursor = 1;
    uintptr_t mEnd = 0;

    int32_t mPageCount = 0;
    // Number given to the next page. Numbers keep growing while any page is held, so a
    // page made after FreeFirstPage never repeats the number of a page still held.
    int32_t mNextPageNumber = 0;
    uint64_t mTotalPageBytes = 0;
    const uint64_t mPageSize;
    const int32_t mCategory;
};

inline void* LinearHeap::Alloc(uint64_t size, uint64_t alignment) {
    // Common case: a request that fits the current page once the cursor is aligned (any
    // power of two up to 4 KiB, cache-line-aligned records included: the cursor is an
    // address, so aligning it needs nothing of the page's own alignment). The mask test also
    // sends alignment 0 (mask all ones) to the slow path, which refuses it.
    const uintptr_t mask = alignment - 1;
    if ((alignment & mask) == 0 && mask < kFastPathAlignment) {
        const uintptr_t aligned = (mCursor + mask) & ~mask;
        if (aligned <= mEnd && size <= mEnd - aligned) {
            mCursor = aligned + size;
            ENGINE_ASAN_UNPOISON(reinterpret_cast<void*>(aligned), size);
            return reinterpret_cast<void*>(aligned);
        }
    }
    return AllocSlow(size, alignment);
}

template <class T, class... Args>
T* LinearHeap::NewObject(Args&&... args) {
    void* memory = Alloc(sizeof(ObjWrapper<T>), alignof(ObjWrapper<T>));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* wrapper = new (memory) ObjWrapper<T>(std::forward<Args>(args)...);
    AddObjWrapper(wrapper);
    return &wrapper->mObject;
}

template <class T>
T* LinearHeap::NewArray(uint64_t count) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes)) {
        return nullptr;
    }
    void* record = Alloc(sizeof(ObjArrayWrapper<T>), alignof(ObjArrayWrapper<T>));
    void* storage = record != nullptr ? Alloc(bytes, alignof(T)) : nullptr;
    if (storage == nullptr) {
        return nullptr;
    }
    auto* wrapper = new (record) ObjArrayWrapper<T>(static_cast<T*>(storage), count);
    AddObjWrapper(wrapper);
    return wrapper->mElements;
}
