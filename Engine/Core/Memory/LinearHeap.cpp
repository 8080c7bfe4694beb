/*
 * Handles the pages and the object list behind the inline bump allocation. A request that does not
 * fit the current page walks forward through kept pages and, at the end of the chain, adds a new
 * one. The current page, cursor and end always describe the same page, or none. Reset runs the
 * listed destructors before it poisons and rewinds the pages, because the records live in those
 * pages, and FreeAll goes through Reset before giving the pages back.
 */
#include "Core/Memory/LinearHeap.h"

#include "Core/Memory/EngineHeap.h"

#include <algorithm>
#include <bit>

// Sits at the start of its own block. The alignas pads the fields to 32 bytes, so a page at
// address A with 0x80000 data bytes has its data from A + 32 up to A + 32 + 0x80000.
struct alignas(LinearHeap::kPageHeaderSize) LinearHeap::Page {
    uint64_t mDataSize;
    // The heap's next page number when the page was made.
    int32_t mNumber;
    Page* mNext;

    uintptr_t DataStart() const { return reinterpret_cast<uintptr_t>(this) + kPageHeaderSize; }
    uintptr_t DataEnd() const { return DataStart() + mDataSize; }
};

// Walks with local copies of the page and cursor and stores them only on success, so a refusal
// leaves the heap as it was. Once a later page becomes current, the free tail of each page passed
// over stays unused until Reset.
void* LinearHeap::AllocSlow(uint64_t size, uint64_t alignment) {
    if (!std::has_single_bit(alignment)) {
        return nullptr;
    }
    // Data starts 32-byte aligned, so a fresh page must hold the request after moving up to
    // a larger alignment.
    const uint64_t slack = alignment > kPageHeaderSize ? alignment - kPageHeaderSize : 0;
    // Example: size 100 at alignment 64 has slack 32, because data that starts on a multiple of 32
    // is at most 32 bytes short of a multiple of 64; needed is 132.
    uint64_t needed = 0;
    if (__builtin_add_overflow(size, slack, &needed)) {
        return nullptr;
    }
    const uintptr_t mask = alignment - 1;

    // Walk from the current page; pages after it (kept from an earlier cycle) are reused in
    // order, and a page is left as soon as one request does not fit in it. With no current
    // page there is no page at all, and the first one made becomes the first page.
    Page* page = mCurrentPage;
    uintptr_t cursor = mCursor;
    Page* previous = nullptr;
    for (;;) {
        if (page == nullptr) {
            // An oversized request gets a page of its own size. Either way the new page is large
            // enough for the request, so the test below succeeds and the loop ends.
            page = MakePage(std::max(mPageSize, needed));
            if (page == nullptr) {
                return nullptr;
            }
            if (previous != nullptr) {
                previous->mNext = page;
            } else {
                mFirstPage = page;
            }
            cursor = page->DataStart();
        }
        const uintptr_t end = page->DataEnd();
        const uintptr_t aligned = (cursor + mask) & ~mask;
        // The first test catches an alignment step that wrapped past the top of the address space.
        // The size is compared with the room left, not added to aligned, so a huge size cannot
        // overflow; aligned <= end must hold first, or the subtraction would wrap.
        if (aligned >= cursor && aligned <= end && size <= end - aligned) {
            mCurrentPage = page;
            mCursor = aligned + size;
            mEnd = end;
            ENGINE_ASAN_UNPOISON(reinterpret_cast<void*>(aligned), size);
            return reinterpret_cast<void*>(aligned);
        }
        previous = page;
        page = page->mNext;
        cursor = page != nullptr ? page->DataStart() : 0;
    }
}

LinearHeap::Page* LinearHeap::MakePage(uint64_t dataSize) {
    // DataStart steps over kPageHeaderSize bytes, so the header must fill exactly that many.
    static_assert(sizeof(Page) == kPageHeaderSize);
    uint64_t bytes = 0;
    if (__builtin_add_overflow(dataSize, kPageHeaderSize, &bytes)) {
        return nullptr;
    }
    void* memory = HeapAllocAligned(bytes, AllocRequest{mCategory, kPageHeaderSize});
    if (memory == nullptr) {
        return nullptr;
    }
    Page* page = new (memory) Page{dataSize, mNextPageNumber, nullptr};
    // The counters move only after the memory was obtained, so a failed page leaves no trace.
    ++mNextPageNumber;
    ++mPageCount;
    mTotalPageBytes += dataSize;
    ENGINE_ASAN_POISON(reinterpret_cast<void*>(page->DataStart()), dataSize);
    return page;
}

void LinearHeap::SetCurrent(Page* page, uint64_t offset) {
    mCurrentPage = page;
    if (page != nullptr) {
        mCursor = page->DataStart() + offset;
        mEnd = page->DataEnd();
    } else {
        // With both at 0, a request for 0 bytes would pass the fast path and yield address 0. With
        // 1 above 0, every aligned cursor exceeds the end: alignment 16 gives 16 > 0.
        mCursor = 1;
        mEnd = 0;
    }
}

void LinearHeap::AddObjWrapper(ObjWrapperBase* wrapper) {
    // Cleared because the wrapper becomes the tail; listing one twice would break the chain.
    wrapper->mNext = nullptr;
    if (mLastObject != nullptr) {
        mLastObject->mNext = wrapper;
    } else {
        mFirstObject = wrapper;
    }
    mLastObject = wrapper;
    ++mObjectCount;
}

void LinearHeap::Reset() {
    for (ObjWrapperBase* wrapper = mFirstObject; wrapper != nullptr;) {
        // Read before the destructor runs, since the record is dead afterwards.
        ObjWrapperBase* next = wrapper->mNext;
        wrapper->~ObjWrapperBase();
        wrapper = next;
    }
    mFirstObject = nullptr;
    mLastObject = nullptr;
    mObjectCount = 0;
    for (Page* page = mFirstPage; page != nullptr; page = page->mNext) {
        ENGINE_ASAN_POISON(reinterpret_cast<void*>(page->DataStart()), page->mDataSize);
    }
    SetCurrent(mFirstPage, 0);
}

void LinearHeap::FreeAll() {
    Reset();
    for (Page* page = mFirstPage; page != nullptr;) {
        Page* next = page->mNext;
        // Poison left in place would be reported against whoever uses this memory next.
        ENGINE_ASAN_UNPOISON(reinterpret_cast<void*>(page->DataStart()), page->mDataSize);
        EngineHeap::Free(page);
        page = next;
    }
    mFirstPage = nullptr;
    SetCurrent(nullptr, 0);
    mPageCount = 0;
    mNextPageNumber = 0;
    mTotalPageBytes = 0;
}

uint64_t LinearHeap::GetBytesLeft() const {
    // With no page the subtraction would be 0 - 1 and wrap to a huge value.
    return mCurrentPage != nullptr ? mEnd - mCursor : mPageSize;
}

int32_t LinearHeap::GetFirstPageNumber() const {
    return mFirstPage != nullptr ? mFirstPage->mNumber : -1;
}

int32_t LinearHeap::FindPageNumber(const void* address) const {
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    for (const Page* page = mFirstPage; page != nullptr; page = page->mNext) {
        if (value >= page->DataStart() && value < page->DataEnd()) {
            return page->mNumber;
        }
    }
    return -1;
}

bool LinearHeap::FreeFirstPage() {
    Page* page = mFirstPage;
    if (page == nullptr) {
        return false;
    }
    // A listed object there would be destroyed by the next Reset after its memory is gone.
    for (const ObjWrapperBase* wrapper = mFirstObject; wrapper != nullptr; wrapper = wrapper->mNext) {
        // Testing the record's address also covers NewArray: it allocates the record before the
        // elements, so they lie in the same page or a later one.
        const uintptr_t address = reinterpret_cast<uintptr_t>(wrapper);
        if (address >= page->DataStart() && address < page->DataEnd()) {
            return false;
        }
    }
    mFirstPage = page->mNext;
    // Runs after mFirstPage has moved on; if no page remains, this leaves the heap without a
    // current page.
    if (mCurrentPage == page) {
        // Pages after the current one are unused in this cycle.
        SetCurrent(mFirstPage, 0);
    }
    --mPageCount;
    mTotalPageBytes -= page->mDataSize;
    // Numbering restarts only with an empty chain: freeing page 0 while page 1 is held makes the
    // next page number 2.
    if (mPageCount == 0) {
        mNextPageNumber = 0;
    }
    ENGINE_ASAN_UNPOISON(reinterpret_cast<void*>(page->DataStart()), page->mDataSize);
    EngineHeap::Free(page);
    return true;
}

void LinearHeap::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t pages = 0;
    uint64_t bytes = 0;
    bool currentSeen = false;
    // Starts below the first number, 0, so that page 0 passes the strictly rising test.
    int32_t lastNumber = -1;
    for (const Page* page = mFirstPage; page != nullptr; page = page->mNext) {
        ENGINE_VALIDATE_CHECK(reinterpret_cast<uintptr_t>(page) % kPageHeaderSize == 0,
                              "a page and its data are 32-byte aligned");
        ENGINE_VALIDATE_CHECK(page->mNumber > lastNumber && page->mNumber < mNextPageNumber,
                              "pages are chained in creation order");
        lastNumber = page->mNumber;
        currentSeen = currentSeen || page == mCurrentPage;
        ++pages;
        bytes += page->mDataSize;
    }
    ENGINE_VALIDATE_CHECK(pages == mPageCount, "the page count is the length of the chain");
    ENGINE_VALIDATE_CHECK(bytes == mTotalPageBytes, "the page bytes are the sum of the pages' data sizes");
    if (mCurrentPage != nullptr) {
        ENGINE_VALIDATE_CHECK(currentSeen, "the current page is one of the chain");
        ENGINE_VALIDATE_CHECK(mEnd == mCurrentPage->DataEnd() && mCursor >= mCurrentPage->DataStart() &&
                                  mCursor <= mEnd,
                              "the cursor lies in the current page");
    } else {
        ENGINE_VALIDATE_CHECK(mFirstPage == nullptr, "a heap with pages has a current page");
        ENGINE_VALIDATE_CHECK(mCursor > mEnd, "with no current page the cursor is above the end");
    }
    int32_t objects = 0;
    const ObjWrapperBase* last = nullptr;
    for (const ObjWrapperBase* wrapper = mFirstObject; wrapper != nullptr; wrapper = wrapper->mNext) {
        ENGINE_VALIDATE_CHECK(FindPageNumber(wrapper) != -1, "a listed object lies in a page of the heap");
        last = wrapper;
        ++objects;
    }
    ENGINE_VALIDATE_CHECK(objects == mObjectCount && last == mLastObject,
                          "the object count and last object are those of the list");
}
