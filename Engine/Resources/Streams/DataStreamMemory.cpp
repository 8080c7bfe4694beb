#include "Resources/Streams/DataStreamMemory.h"

#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/EngineHeap.h"

#include <cstring>
#include <new>

namespace {

// The largest page size used: keeps every page piece within one 32-bit request.
constexpr uint64_t kMaxPageSize = uint64_t{1} << 31;

// The allocator of streams given none: the installed default allocator, or (before the
// allocators are installed, and in tools and tests that never install them) a stateless
// instance over the same engine heap. The fallback is never destroyed, so streams that live
// until process exit can still give their pages back.
CVAllocator* ResolveAllocator(CVAllocator* allocator) {
    if (allocator != nullptr) {
        return allocator;
    }
    if (CVAllocator* installed = GetDefaultAllocator()) {
        return installed;
    }
    alignas(CVAllocator_Default) static unsigned char sStorage[sizeof(CVAllocator_Default)];
    static CVAllocator* const sFallback = new (sStorage) CVAllocator_Default();
    return sFallback;
}

uint64_t RoundPageSize(uint64_t pageSize) {
    if (pageSize == 0) {
        return kDataStreamMemoryDefaultPageSize;
    }
    if (pageSize >= kMaxPageSize) {
        return kMaxPageSize;
    }
    uint64_t rounded = 1;
    while (rounded < pageSize) {
        rounded <<= 1;
    }
    return rounded;
}

uint32_t Log2(uint64_t powerOfTwo) {
    uint32_t shift = 0;
    while ((uint64_t{1} << shift) < powerOfTwo) {
        ++shift;
    }
    return shift;
}

} // namespace

DataStreamMemory::DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, CVAllocator* allocator)
    : DataStream(address), mpAllocator(ResolveAllocator(allocator)), mPageSize(RoundPageSize(pageSize)),
      mPageShift(Log2(mPageSize)) {}

DataStreamMemory::~DataStreamMemory() {
    for (int32_t i = 0; i < mPageCount; ++i) {
        if (mpPages[i] != nullptr) {
            mpAllocator->Free(mpPages[i]);
        }
    }
    if (mpPages != &mFirstPage) {
        EngineHeap::Free(mpPages);
    }
}

const uint8_t* DataStreamMemory::GetPage(int32_t index) const {
    return index >= 0 && index < mPageCount ? mpPages[index] : nullptr;
}

bool DataStreamMemory::GrowPageTable(uint64_t count) {
    if (count <= static_cast<uint64_t>(mPageCount)) {
        return true;
    }
    if (count > static_cast<uint64_t>(kMaxPageCount)) {
        return false;
    }
    if (count > static_cast<uint64_t>(mPageCapacity)) {
        uint64_t capacity = mpPages == &mFirstPage ? 8 : static_cast<uint64_t>(mPageCapacity) * 2;
        while (capacity < count) {
            capacity *= 2;
        }
        if (capacity > static_cast<uint64_t>(kMaxPageCount)) {
            capacity = static_cast<uint64_t>(kMaxPageCount);
        }
        auto** table =
            static_cast<uint8_t**>(EngineHeap::Alloc(capacity * sizeof(uint8_t*), alignof(uint8_t*)));
        if (table == nullptr) {
            return false;
        }
        if (mPageCount != 0) {
            std::memcpy(table, mpPages, static_cast<uint64_t>(mPageCount) * sizeof(uint8_t*));
        }
        if (mpPages != &mFirstPage) {
            EngineHeap::Free(mpPages);
        }
        mpPages = table;
        mPageCapacity = static_cast<int32_t>(capacity);
    }
    for (uint64_t i = static_cast<uint64_t>(mPageCount); i < count; ++i) {
        mpPages[i] = nullptr;
    }
    mPageCount = static_cast<int32_t>(count);
    return true;
}

bool DataStreamMemory::Read(DataStreamOp& op) {
    return DoRead(op);
}

bool DataStreamMemory::Write(DataStreamOp& op) {
    return DoWrite(op);
}

void DataStreamMemory::ClearAllocated(uint64_t from, uint64_t to) {
    const uint64_t pageMask = mPageSize - 1;
    while (from < to) {
        const uint64_t page = from >> mPageShift;
        if (page >= static_cast<uint64_t>(mPageCount)) {
            return;
        }
        const uint64_t inPage = from & pageMask;
        uint64_t count = mPageSize - inPage;
        if (count > to - from) {
            count = to - from;
        }
        if (mpPages[page] != nullptr) {
            std::memset(mpPages[page] + inPage, 0, count);
        }
        from += count;
    }
}

bool DataStreamMemory::Truncate(uint64_t newSize) {
    if (newSize >= mSize) {
        ClearAllocated(mSize, newSize);
        mSize = newSize;
        return true;
    }
    const uint64_t pageMask = mPageSize - 1;
    // Pages that hold no byte below the new end go back to the allocator (they become holes).
    const uint64_t firstDropped = (newSize >> mPageShift) + ((newSize & pageMask) != 0 ? 1 : 0);
    for (uint64_t page = firstDropped; page < static_cast<uint64_t>(mPageCount); ++page) {
        if (mpPages[page] != nullptr) {
            mpAllocator->Free(mpPages[page]);
            mpPages[page] = nullptr;
        }
    }
    mSize = newSize;
    return true;
}

bool DataStreamMemory::DoRead(DataStreamOp& op) {
    op.mDoneCount = 0;
    if (op.mLength == 0) {
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    const uint64_t pageMask = mPageSize - 1;
    uint64_t position = op.mOffset;
    uint64_t left = op.mLength;
    uint8_t* destination = op.mpBuffer;
    while (left != 0 && position < mSize) {
        const uint64_t page = position >> mPageShift;
        if (page >= static_cast<uint64_t>(mPageCount)) {
            break;
        }
        const uint64_t inPage = position & pageMask;
        uint64_t count = mPageSize - inPage;
        if (count > left) {
            count = left;
        }
        if (count > mSize - position) {
            count = mSize - position;
        }
        // A hole counts as read and leaves the caller's bytes as they were.
        if (const uint8_t* source = mpPages[page]) {
            std::memcpy(destination, source + inPage, count);
        }
        destination += count;
        position += count;
        left -= count;
    }
    op.mDoneCount = op.mLength - static_cast<uint32_t>(left);
    return true;
}

bool DataStreamMemory::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    const uint64_t offset = op.mOffset;
    const uint64_t length = op.mLength;
    if (offset > ~uint64_t{0} - length) {
        return false;
    }
    const uint64_t end = offset + length;
    if (length == 0) {
        // The bytes up to the offset become holes.
        if (end > mSize) {
            ClearAllocated(mSize, end);
            mSize = end;
        }
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    // The whole table is made before any byte is stored, so a refused table writes nothing.
    if (!GrowPageTable(((end - 1) >> mPageShift) + 1)) {
        return false;
    }
    // What lies between the old end and the write reads as zero.
    const uint64_t oldSize = mSize;
    if (offset > oldSize) {
        ClearAllocated(oldSize, offset);
    }
    const uint64_t pageMask = mPageSize - 1;
    const uint8_t* source = op.mpBuffer;
    uint64_t position = offset;
    bool ok = true;
    while (position < end) {
        const uint64_t page = position >> mPageShift;
        const uint64_t inPage = position & pageMask;
        uint64_t count = mPageSize - inPage;
        if (count > end - position) {
            count = end - position;
        }
        uint8_t*& entry = mpPages[page];
        if (entry == nullptr) {
            entry = static_cast<uint8_t*>(mpAllocator->Alloc(mPageSize, kPageAlignment));
            if (entry == nullptr) {
                ok = false;
                break;
            }
            // A new page shows no earlier contents of its memory: what this write leaves
            // uncovered below the size reads as zero (a hole filled in part, a position set
            // past the end). Past the size nothing is cleared until the size grows over it.
            std::memset(entry, 0, inPage);
            const uint64_t pageStart = page << mPageShift;
            const uint64_t writeEnd = inPage + count;
            if (oldSize > pageStart + writeEnd) {
                const uint64_t sizeInPage = oldSize - pageStart < mPageSize ? oldSize - pageStart : mPageSize;
                std::memset(entry + writeEnd, 0, sizeInPage - writeEnd);
            }
        }
        std::memcpy(entry + inPage, source, count);
        source += count;
        position += count;
    }
    if (position > mSize) {
        mSize = position;
    }
    op.mDoneCount = static_cast<uint32_t>(position - offset);
    return ok;
}

void DataStreamMemory::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mKind = DataStreamInfo::kKindMemory;
}

bool DataStreamMemory::Copy(DataStreamCopyOp& op) {
    op.mCopiedCount = 0;
    if (!op.mpDestStream) {
        return false;
    }
    // Bounded by the written end as well as by the request and the page table: the tail of
    // the last page past mSize holds no data.
    uint64_t position = op.mSrcOffset;
    uint64_t remaining = position < mSize ? mSize - position : 0;
    if (remaining > op.mLength) {
        remaining = op.mLength;
    }
    const uint64_t pageMask = mPageSize - 1;
    uint64_t copied = 0;
    while (remaining != 0) {
        const uint64_t page = position >> mPageShift;
        if (page >= static_cast<uint64_t>(mPageCount)) {
            break;
        }
        const uint64_t inPage = position & pageMask;
        uint64_t count = mPageSize - inPage;
        if (count > remaining) {
            count = remaining;
        }
        if (uint8_t* source = mpPages[page]) {
            if (op.mDestOffset > ~uint64_t{0} - copied) {
                op.mCopiedCount = copied;
                return false;
            }
            DataStreamOp write;
            write.mpBuffer = source + inPage;
            write.mLength = static_cast<uint32_t>(count);
            write.mOffset = op.mDestOffset + copied;
            write.mPriority = op.mPriority;
            write.mfOrderTime = op.mfOrderTime;
            write.mpWaitContext = op.mpWaitContext;
            if (op.mbFinal && count == remaining) {
                write.mFlags = DataStreamOp::kFlagFinal;
            }
            const bool written = op.mpDestStream->Write(write);
            if (!written) {
                op.mCopiedCount = copied;
                return false;
            }
            if (write.mDoneCount < count) {
                op.mCopiedCount = copied + write.mDoneCount;
                return true;
            }
        }
        copied += count;
        position += count;
        remaining -= count;
    }
    op.mCopiedCount = copied;
    return true;
}
