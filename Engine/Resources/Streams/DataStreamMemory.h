// DataStreamMemory: a growable stream held in fixed-size pages from a CVAllocator. Writes
// allocate the pages they touch; pages never move once allocated, so sequential appends cost
// one memory copy per byte and no reallocation of written data. Serialization sections,
// whole-stream copies and tool caches are written into memory streams.
//
// Invariants: mPageSize is a power of two; mSize is the highest end of any write so far (or the
// size Truncate set); a page table entry is null (a hole) where no byte of that page was ever
// written, and reads leave the caller's bytes untouched over holes while counting them as
// transferred; the bytes of an allocated page below mSize that no write covered are zero.
// Bytes of a page at or past mSize hold anything (a new page is not cleared past the write,
// so a short stream with large pages costs only what it writes); they are cleared when the
// size grows over them. Reads and copies never go past mSize, so they are never exposed.
//
// Threads: no lock. Concurrent reads are safe; a write concurrent with any other access is not.
#pragma once

#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>

class CVAllocator;

class DataStreamMemory final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamMemory)

public:
    // Alignment of every page.
    static constexpr uint64_t kPageAlignment = 32;
    // The page table never holds more entries than this.
    static constexpr int32_t kMaxPageCount = 0x7FFFFFFF;

    // An empty stream (size 0, no pages). pageSize is rounded up to a power of two (0 gives
    // the default 0x10000, and at most 2^31 is used); a null allocator means the default one.
    DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, CVAllocator* allocator);
    // Gives every page back to the allocator, then frees the table.
    ~DataStreamMemory() override;

    // Direct calls of DoRead / DoWrite: a memory copy needs no job.
    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    // Copies from the pages up to mSize; always true (false only for a null buffer).
    bool DoRead(DataStreamOp& op) override;
    // Allocates the pages touched and copies; raises mSize to the end of the write even for a
    // write of 0 bytes. False, with mDoneCount the bytes stored, when a page or the page
    // table cannot be allocated or the write would end past 2^64 or the largest page table.
    bool DoWrite(DataStreamOp& op) override;
    // Kind 3, size mSize.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    // Sets the size. Shrinking gives back every page past the new end; the dropped bytes of the
    // last page are never read again, since growing clears what it grows over. Always true.
    // Growing is a write of 0 bytes at the new end.
    bool Truncate(uint64_t newSize) override;
    // Writes straight from the pages to the destination, one write per page piece; holes are
    // skipped but counted.
    bool Copy(DataStreamCopyOp& op) override;

    uint64_t GetPageSize() const { return mPageSize; }
    int32_t GetPageCount() const { return mPageCount; }
    // Page index (null for a hole or outside the table).
    const uint8_t* GetPage(int32_t index) const;
    CVAllocator* GetAllocator() const { return mpAllocator; }

    // The page size is a power of two, and the table holds its count of pages.
    void Validate() const override {
        ENGINE_VALIDATE_CHECK(mPageSize != 0 && (mPageSize & (mPageSize - 1)) == 0 &&
                                  (uint64_t{1} << mPageShift) == mPageSize,
                              "the page size is a power of two");
        ENGINE_VALIDATE_CHECK(mPageCount >= 0 && mPageCount <= mPageCapacity && mpPages != nullptr,
                              "the page table holds its count of pages");
    }

private:
    // Makes the table at least count entries long (new entries null); false when it cannot.
    bool GrowPageTable(uint64_t count);
    // Clears the bytes of allocated pages in [from, to): the size is about to grow over them
    // with no write covering them.
    void ClearAllocated(uint64_t from, uint64_t to);

    // The page table: mPageCount entries in a block of mPageCapacity. A stream of one page
    // (most small resources and sections) keeps its entry in mFirstPage and allocates no
    // table; a longer one moves to a table from the engine heap.
    uint8_t** mpPages = &mFirstPage;
    int32_t mPageCount = 0;
    int32_t mPageCapacity = 1;
    uint8_t* mFirstPage = nullptr;
    CVAllocator* mpAllocator;
    uint64_t mPageSize;
    uint32_t mPageShift;
    uint64_t mSize = 0;
};
