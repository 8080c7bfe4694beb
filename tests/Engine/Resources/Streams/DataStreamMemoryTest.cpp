// DataStreamMemory: paged storage with holes, reads bounded by the written end, page
// allocation failure, the page-by-page copy, and a randomized round trip against a plain
// byte vector.
#include "Resources/Streams/DataStreamMemory.h"

#include "DataStreamTestDouble.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace data_stream_memory_test {

// The page size is only a request that the stream may round. The offset arithmetic in the tests
// below works because they ask for powers of two, which are used as given.
Ptr<DataStream> MakeMemory(uint64_t pageSize, CVAllocator* allocator = nullptr) {
    return CreateMemoryStream(Symbol("memory-test"), pageSize, allocator);
}

// An unchecked downcast, valid only for streams that CreateMemoryStream made. The result is a
// plain reference, so a Ptr must stay alive while it is used; a temporary Ptr lasts until the end
// of the full expression.
DataStreamMemory& AsMemory(const Ptr<DataStream>& stream) {
    return *static_cast<DataStreamMemory*>(stream.Get());
}

// Sets only the buffer, length and offset; every other field keeps its default. The op holds the
// caller's pointer, so the buffer must outlive the Read or Write that uses it.
DataStreamOp Op(void* buffer, uint32_t length, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = length;
    op.mOffset = offset;
    return op;
}

TEST(DataStreamMemory, WriteInSecondPageLeavesAHoleThatReadsAsUntouched) {
    Ptr<DataStream> stream = MakeMemory(0x10000);
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The cast is needed because the op has one non-const buffer pointer for both directions. The
    // offset lands on byte 5 of page 1, so page 0 is never written.
    DataStreamOp write = Op(const_cast<uint8_t*>(data), 10, 0x10000 + 5);
    ASSERT_TRUE(stream->Write(write));
    EXPECT_EQ(write.mDoneCount, 10u);

    EXPECT_EQ(stream->GetSize(), 0x10000u + 15);
    DataStreamMemory& memory = AsMemory(stream);
    // The count covers table slots, not allocated pages: the hole at 0 has a slot that holds null.
    ASSERT_EQ(memory.GetPageCount(), 2);
    EXPECT_EQ(memory.GetPage(0), nullptr);
    EXPECT_NE(memory.GetPage(1), nullptr);

    uint8_t buffer[16];
    // The 0xAA fill tells an untouched buffer from a zeroed one. Bytes of a hole count as done,
    // yet the caller's buffer keeps what it held.
    std::memset(buffer, 0xAA, sizeof(buffer));
    DataStreamOp read = Op(buffer, 16, 0);
    ASSERT_TRUE(stream->Read(read));
    EXPECT_EQ(read.mDoneCount, 16u);
    for (uint8_t byte : buffer) {
        EXPECT_EQ(byte, 0xAA);
    }

    // Across the hole into the written bytes.
    DataStreamOp tail = Op(buffer, 16, 0x10000 + 3);
    // The read starts at byte 3 of page 1 and the size ends at byte 15, so 12 of the 16 bytes are
    // done: two that no write reached, then the ten of data. Hence the comparison starts at buffer
    // + 2.
    ASSERT_TRUE(stream->Read(tail));
    EXPECT_EQ(tail.mDoneCount, 12u);
    EXPECT_EQ(std::memcmp(buffer + 2, data, 10), 0);
}

TEST(DataStreamMemory, ReadsStopAtTheWrittenEnd) {
    Ptr<DataStream> stream = MakeMemory(64);
    // 100 bytes fill page 0 and 36 bytes of page 1, whose storage runs on to 128. The written end
    // therefore differs from the page end, and a read bounded only by pages would return too much.
    std::vector<uint8_t> data(100, 7);
    DataStreamOp write = Op(data.data(), 100, 0);
    ASSERT_TRUE(stream->Write(write));

    uint8_t buffer[64];
    struct Case {
        uint64_t offset;
        uint32_t length;
        uint32_t done;
    };
    // In the fourth case offset + length wraps round to 7, so a bound check on that plain sum
    // would take the read for one inside the data. All these reads succeed; only the done count
    // shows that nothing was there.
    const Case cases[] = {
        {100, 10, 0},              // at mSize
        {90, 20, 10},              // across mSize, inside the last page
        {128, 10, 0},              // past the page table
        {~uint64_t{0} - 2, 10, 0}, // at the end of the 64-bit range
        {0, 0, 0},                 // nothing asked
    };
    for (const Case& c : cases) {
        DataStreamOp read = Op(buffer, c.length, c.offset);
        EXPECT_TRUE(stream->Read(read)) << c.offset;
        EXPECT_EQ(read.mDoneCount, c.done) << c.offset;
    }

    // A null buffer is an error once a length is asked for. An empty write, by contrast, may pass
    // null.
    DataStreamOp noBuffer = Op(nullptr, 4, 0);
    EXPECT_FALSE(stream->Read(noBuffer));
}

TEST(DataStreamMemory, EmptyWritePastTheEndRaisesTheSizeWithoutPages) {
    Ptr<DataStream> stream = MakeMemory(64);
    // Size and page table are separate: 1000 bytes would span 16 pages of 64, but none is added.
    // Code that walks the pages must therefore cope with a size that reaches past the table.
    DataStreamOp write = Op(nullptr, 0, 1000);
    ASSERT_TRUE(stream->Write(write));
    EXPECT_EQ(stream->GetSize(), 1000u);
    EXPECT_EQ(AsMemory(stream).GetPageCount(), 0);
}

TEST(DataStreamMemory, TruncateDropsPagesAndBytesPastTheNewEnd) {
    Ptr<DataStream> stream = MakeMemory(64);
    std::vector<uint8_t> data(200, 0x5A);
    DataStreamOp write = Op(data.data(), 200, 0);
    ASSERT_TRUE(stream->Write(write));
    ASSERT_EQ(AsMemory(stream).GetPageCount(), 4);

    // Bytes 64 to 69 are still live, so page 1 stays while pages 2 and 3 go.
    ASSERT_TRUE(stream->Truncate(70)); // inside page 1
    EXPECT_EQ(stream->GetSize(), 70u);
    EXPECT_NE(AsMemory(stream).GetPage(1), nullptr);
    EXPECT_EQ(AsMemory(stream).GetPage(2), nullptr);
    EXPECT_EQ(AsMemory(stream).GetPage(3), nullptr);
    uint8_t buffer[128];
    DataStreamOp read = Op(buffer, 128, 0);
    ASSERT_TRUE(stream->Read(read));
    EXPECT_EQ(read.mDoneCount, 70u);

    // Growing again never shows a dropped byte: the rest of the kept page and the unwritten
    // part of a page taken again read 0, a page never taken again is a hole.
    uint8_t last = 1;
    // Byte 199 lies in page 3 (192 to 255), so that page is allocated afresh while page 2 stays a
    // hole.
    DataStreamOp beyond = Op(&last, 1, 199);
    ASSERT_TRUE(stream->Write(beyond));
    // 0xEE differs from both the old 0x5A and zero, so stale bytes, cleared bytes and holes can be
    // told apart.
    std::memset(buffer, 0xEE, sizeof(buffer));
    DataStreamOp again = Op(buffer, 128, 70);
    ASSERT_TRUE(stream->Read(again));
    EXPECT_EQ(again.mDoneCount, 128u);
    for (int i = 0; i < 128; ++i) {
        const int position = 70 + i;
        // The read covers 70 to 197: 58 bytes in the kept page 1, the 64 of the hole at page 2,
        // then 6 in the new page 3, before the byte written at 199.
        EXPECT_EQ(buffer[i], position >= 128 && position < 192 ? 0xEE : 0x00) << position;
    }

    // At a page boundary the page is given back whole; to 0 every page goes.
    ASSERT_TRUE(stream->Truncate(64));
    EXPECT_EQ(AsMemory(stream).GetPage(1), nullptr);
    EXPECT_NE(AsMemory(stream).GetPage(0), nullptr);
    ASSERT_TRUE(stream->Truncate(0));
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_EQ(AsMemory(stream).GetPage(0), nullptr);
    // Growing by Truncate is a write of nothing at the new end.
    ASSERT_TRUE(stream->Truncate(10));
    EXPECT_EQ(stream->GetSize(), 10u);
}

// Hands out blocks full of a pattern, as reused heap memory may be.
class DirtyAllocator final : public CVAllocator {
public:
    // std::aligned_alloc may demand a size that is a multiple of the alignment, so the size is
    // rounded up: 16 bytes at alignment 64 become 64. Only the requested bytes get the pattern,
    // and a failed allocation is passed on as null.
    void* Alloc(uint64_t size, uint64_t alignment) override {
        void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (block != nullptr) {
            std::memset(block, 0xCD, size);
        }
        return block;
    }
    void Free(void* block) override { std::free(block); }
};

TEST(DataStreamMemory, BytesOfAPageThatNoWriteReachedReadAsZero) {
    // Declared before the stream so that it is destroyed after it; the stream gives its pages back
    // through this allocator.
    DirtyAllocator allocator;
    Ptr<DataStream> stream = MakeMemory(64, &allocator);
    uint8_t data[4] = {1, 2, 3, 4};
    DataStreamOp write = Op(data, 4, 10);
    ASSERT_TRUE(stream->Write(write));
    // Raises the size from 14 to 60 within page 0, with no new page. Bytes 14 to 59 become
    // readable without ever being written, and would show the allocator's 0xCD had the stream not
    // cleared them.
    DataStreamOp extend = Op(nullptr, 0, 60); // a position set past the end
    ASSERT_TRUE(stream->Write(extend));
    uint8_t buffer[60];
    std::memset(buffer, 0xEE, sizeof(buffer));
    DataStreamOp read = Op(buffer, 60, 0);
    ASSERT_TRUE(stream->Read(read));
    ASSERT_EQ(read.mDoneCount, 60u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(buffer[i], i >= 10 && i < 14 ? data[i - 10] : 0) << i;
    }
}

// Writes, empty writes and truncations in random order over reused (dirty) memory: every
// byte below the size reads as last written or zero, holes leave the caller's bytes alone.
TEST(DataStreamMemory, RandomWritesAndTruncationsOverDirtyPagesReadAsAPlainVector) {
    DirtyAllocator allocator;
    // The fixed seed, with raw generator output instead of a library distribution, gives the same
    // sequence on each run, so a reported step and byte can be reproduced.
    std::mt19937 random(77);
    for (uint64_t pageSize : {uint64_t{16}, uint64_t{256}}) {
        Ptr<DataStream> stream = MakeMemory(pageSize, &allocator);
        std::vector<uint8_t> reference;
        // Models which pages exist. The reference vector alone cannot tell a zero byte in a
        // present page from a hole, and the two read differently.
        std::vector<bool> allocated;
        for (int step = 0; step < 400; ++step) {
            const uint64_t offset = random() % 1500;
            const uint32_t length = step % 5 == 0 ? 0 : random() % 300;
            if (step % 7 == 3) {
                ASSERT_TRUE(stream->Truncate(offset));
                // Rounds up, so a partly used page is kept: offset 70 with pages of 16 gives 5,
                // and page 4 survives for bytes 64 to 69.
                const uint64_t kept = (offset + pageSize - 1) / pageSize;
                if (offset < reference.size() && allocated.size() > kept) {
                    // The flags must go as well, so that a later write beyond them adds them again
                    // as false, which means holes.
                    allocated.resize(kept);
                }
                reference.resize(offset, 0);
            } else {
                std::vector<uint8_t> data(length);
                for (uint8_t& byte : data) {
                    // Setting the low bit makes each written byte odd, so it can be neither 0 nor
                    // the 0xEE marker, and a mismatch cannot hide behind equal values.
                    byte = static_cast<uint8_t>(random() | 1);
                }
                DataStreamOp write = Op(length == 0 ? nullptr : data.data(), length, offset);
                ASSERT_TRUE(stream->Write(write));
                // Runs for empty writes too, since these also raise the size to their offset. A
                // write inside the current size never shrinks it.
                if (reference.size() < offset + length) {
                    reference.resize(offset + length, 0);
                }
                std::copy(data.begin(), data.end(), reference.begin() + static_cast<std::ptrdiff_t>(offset));
                // An empty write allocates no page, and at offset 0 the subtraction below would
                // wrap. Otherwise every touched page is marked: offset 30, length 4 and pages of
                // 16 end at byte 33, marking pages 1 and 2.
                if (length != 0) {
                    const uint64_t last = (offset + length - 1) / pageSize;
                    if (allocated.size() <= last) {
                        allocated.resize(last + 1, false);
                    }
                    for (uint64_t page = offset / pageSize; page <= last; ++page) {
                        allocated[page] = true;
                    }
                }
            }
            ASSERT_EQ(stream->GetSize(), reference.size());
            stream->Validate();
            std::vector<uint8_t> buffer(reference.size(), 0xEE);
            DataStreamOp read = Op(buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
            ASSERT_TRUE(stream->Read(read));
            for (uint64_t i = 0; i < reference.size(); ++i) {
                const uint64_t page = i / pageSize;
                const bool present = page < allocated.size() && allocated[page];
                // A short read would fail here as well, because bytes it left out keep 0xEE where
                // a present page is expected.
                ASSERT_EQ(buffer[i], present ? reference[i] : 0xEE) << "step " << step << " byte " << i;
            }
        }
    }
}

TEST(DataStreamMemory, RefusesWritesThatWouldOverflowOrNeedAHugeTable) {
    Ptr<DataStream> stream = MakeMemory(64);
    uint8_t byte = 1;
    // With a length of 4 the first two ends wrap round to 3 and 2. The third does not wrap, but
    // with 64-byte pages it would need a table of more than 2^56 slots.
    const uint64_t offsets[] = {~uint64_t{0}, ~uint64_t{0} - 1, uint64_t{1} << 62};
    for (uint64_t offset : offsets) {
        DataStreamOp write = Op(&byte, 4, offset);
        EXPECT_FALSE(stream->Write(write)) << offset;
        EXPECT_EQ(write.mDoneCount, 0u);
    }
    // A refusal must come before any state changes, so neither the size nor the table may have
    // grown.
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_EQ(AsMemory(stream).GetPageCount(), 0);
}

TEST(DataStreamMemory, PageSizesAreRoundedToPowersOfTwo) {
    // Sizes are rounded up, powers of two stay as they are, and 0 selects the default of 0x10000.
    const struct {
        uint64_t asked;
        uint64_t used;
    } cases[] = {{0, 0x10000}, {1, 1}, {1000, 1024}, {0x40000, 0x40000}, {0x40001, 0x80000}};
    for (const auto& c : cases) {
        EXPECT_EQ(AsMemory(MakeMemory(c.asked)).GetPageSize(), c.used) << c.asked;
    }
    // Here nullptr is the allocator, as it cannot convert to an integer page size. This overload
    // uses the same default as a request for 0.
    EXPECT_EQ(AsMemory(CreateMemoryStream(Symbol("x"), nullptr)).GetPageSize(), 0x10000u);
}

TEST(DataStreamMemory, RefusedPageStopsTheWriteAndEveryPageIsGivenBack) {
    CountingAllocator allocator;
    {
        // The inner scope ends the stream's life before the frees are counted, while the allocator
        // outside it is still there to receive the pages.
        Ptr<DataStream> stream = MakeMemory(16, &allocator);
        std::vector<uint8_t> data(40);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i + 1);
        }
        DataStreamOp first = Op(data.data(), 20, 0);
        ASSERT_TRUE(stream->Write(first));
        // 20 bytes over pages of 16 take two pages, with one allocation for each.
        EXPECT_EQ(allocator.mAllocs.load(), 2);
        EXPECT_EQ(allocator.mLastAlignment.load(), DataStreamMemory::kPageAlignment);

        // Page 1 exists, page 2 cannot be had: the bytes up to its start are stored.
        allocator.mRefuse = true;
        // Bytes 20 to 31 fit in page 1, which makes 12; byte 32 needs the refused page. The write
        // returns false yet keeps those 12 and moves the size to 32, so a caller must look at
        // mDoneCount even after a failure.
        DataStreamOp second = Op(data.data() + 20, 20, 20);
        EXPECT_FALSE(stream->Write(second));
        EXPECT_EQ(second.mDoneCount, 12u);
        EXPECT_EQ(stream->GetSize(), 32u);
        EXPECT_EQ(AsMemory(stream).GetPage(2), nullptr);

        uint8_t buffer[40] = {};
        DataStreamOp read = Op(buffer, 40, 0);
        ASSERT_TRUE(stream->Read(read));
        EXPECT_EQ(read.mDoneCount, 32u);
        EXPECT_EQ(std::memcmp(buffer, data.data(), 32), 0);
    }
    EXPECT_EQ(allocator.mFrees.load(), allocator.mAllocs.load());
}

TEST(DataStreamMemory, RandomWritesAndReadsMatchAPlainVector) {
    std::mt19937 random(1234);
    // The extremes matter: with pages of 1 byte each byte has its own page, while with 0x10000 all
    // data, which ends below 3700, shares one.
    for (uint64_t pageSize : {uint64_t{1}, uint64_t{16}, uint64_t{256}, uint64_t{0x10000}}) {
        Ptr<DataStream> stream = MakeMemory(pageSize);
        std::vector<uint8_t> reference;
        for (int step = 0; step < 300; ++step) {
            const uint64_t offset = random() % 3000;
            const uint32_t length = random() % 700;
            std::vector<uint8_t> data(length);
            for (uint8_t& byte : data) {
                byte = static_cast<uint8_t>(random());
            }
            DataStreamOp write = Op(data.data(), length, offset);
            ASSERT_TRUE(stream->Write(write));
            if (reference.size() < offset + length) {
                reference.resize(offset + length);
            }
            std::copy(data.begin(), data.end(), reference.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        ASSERT_EQ(stream->GetSize(), reference.size());
        // Write the reference whole, so that no hole is left to keep a read buffer's bytes.
        DataStreamOp fill = Op(reference.data(), static_cast<uint32_t>(reference.size()), 0);
        ASSERT_TRUE(stream->Write(fill));
        for (int step = 0; step < 200; ++step) {
            // Offsets reach up to 99 bytes past the end, so some reads must succeed with nothing
            // done.
            const uint64_t offset = random() % (reference.size() + 100);
            const uint32_t length = random() % 2000;
            std::vector<uint8_t> buffer(length);
            DataStreamOp read = Op(buffer.data(), length, offset);
            ASSERT_TRUE(stream->Read(read));
            // The test against the size comes first because the unsigned subtraction would wrap
            // for an offset beyond it.
            const uint64_t expected =
                offset >= reference.size() ? 0 : std::min<uint64_t>(length, reference.size() - offset);
            ASSERT_EQ(read.mDoneCount, expected);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(expected),
                                   reference.begin() + static_cast<std::ptrdiff_t>(offset)));
        }
    }
}

// Adds nothing to its base. The separate name is needed because GoogleTest does not allow TEST and
// TEST_F in one suite.
class DataStreamMemoryCopy : public StreamJobFixture {};

TEST_F(DataStreamMemoryCopy, CopiesPageByPageSkippingHolesAndFlagsTheLastPiece) {
    Ptr<DataStream> stream = MakeMemory(16);
    std::vector<uint8_t> data = Pattern(16);
    DataStreamOp first = Op(data.data(), 16, 0);
    ASSERT_TRUE(stream->Write(first));
    DataStreamOp third = Op(data.data(), 16, 32); // page 1 stays a hole
    ASSERT_TRUE(stream->Write(third));
    ASSERT_EQ(stream->GetSize(), 48u);

    Ptr<TestStream> dest = MakeStream();
    DataStreamCopyOp copy;
    copy.mpDestStream = dest.Get();
    // Source bytes 4 to 43 map to 100 to 139 in the destination: 12 from page 0, 16 for the hole,
    // 12 from page 2. Together they make the 40 reported, although only 24 are written.
    copy.mDestOffset = 100;
    copy.mSrcOffset = 4;
    copy.mLength = 40;
    copy.mbFinal = true;
    ASSERT_TRUE(stream->Copy(copy));
    EXPECT_EQ(copy.mCopiedCount, 40u);
    // Two writes: 12 bytes of page 0 and 12 of page 2; the hole is counted, not written.
    ASSERT_EQ(dest->mWriteLengths, (std::vector<uint32_t>{12, 12}));
    // Only the last write carries the final flag, so the copy has to know which piece ends the
    // range before it sends it.
    EXPECT_EQ(dest->mWriteFlags, (std::vector<uint16_t>{0, DataStreamOp::kFlagFinal}));
    const std::vector<uint8_t> bytes = dest->Bytes();
    ASSERT_EQ(bytes.size(), 100u + 40);
    EXPECT_TRUE(std::equal(bytes.begin() + 100, bytes.begin() + 112, data.begin() + 4));
    // Page 2 starts 28 bytes into the range, hence 128: the hole moves the destination position on
    // as if it had been written. The bytes from 112 to 127 are left out of the check.
    EXPECT_TRUE(std::equal(bytes.begin() + 128, bytes.end(), data.begin()));
}

TEST_F(DataStreamMemoryCopy, StopsAtTheWrittenEndAndOnShortOrFailedWrites) {
    Ptr<DataStream> stream = MakeMemory(16);
    std::vector<uint8_t> data = Pattern(20);
    DataStreamOp write = Op(data.data(), 20, 0);
    ASSERT_TRUE(stream->Write(write));

    // CopyTo with length 0 asks for the whole size from offset 4: only 16 bytes exist.
    Ptr<TestStream> whole = MakeStream();
    EXPECT_EQ(stream->CopyTo(Ptr<DataStream>(whole.Get()), 0, 4, 0), 16u);
    EXPECT_EQ(whole->Bytes(), std::vector<uint8_t>(data.begin() + 4, data.end()));

    Ptr<TestStream> past = MakeStream();
    // The source offset lies beyond the 20 stored bytes, so the copy ends without calling the
    // destination at all.
    EXPECT_EQ(stream->CopyTo(Ptr<DataStream>(past.Get()), 0, 64, 10), 0u);
    EXPECT_EQ(past->mWriteCalls.load(), 0);

    Ptr<TestStream> shortDest = MakeStream();
    // The destination takes only 5 bytes of the first piece. Copy stops there and still returns
    // true, so only mCopiedCount tells a short copy from a full one.
    shortDest->mWriteCap = 5;
    DataStreamCopyOp shortCopy;
    shortCopy.mpDestStream = shortDest.Get();
    shortCopy.mLength = 20;
    EXPECT_TRUE(stream->Copy(shortCopy));
    EXPECT_EQ(shortCopy.mCopiedCount, 5u);

    Ptr<TestStream> failing = MakeStream();
    // Unlike a short write, a failed one makes Copy itself return false, and the refused piece is
    // not counted.
    failing->mFailWrites = true;
    DataStreamCopyOp failedCopy;
    failedCopy.mpDestStream = failing.Get();
    failedCopy.mLength = 20;
    EXPECT_FALSE(stream->Copy(failedCopy));
    EXPECT_EQ(failedCopy.mCopiedCount, 0u);
}

} // namespace data_stream_memory_test
